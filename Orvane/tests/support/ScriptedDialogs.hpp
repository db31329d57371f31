#pragma once

#include <deque>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "Orvane/core/desktop/FileDialogs.hpp"

namespace AppCoreTestSupport {

// File panels a test answers: each panel shown waits in `shown` until answer() picks a path for it
// (or cancels it with none).
class ScriptedDialogs : public Orvane::FileDialogs {
public:
    struct Shown {
        std::optional<Orvane::OpenPanelRequest> open;
        std::optional<Orvane::SavePanelRequest> save;
        Orvane::PanelCompletion done;
    };
    void showOpenPanel(const Orvane::OpenPanelRequest& request, Orvane::PanelCompletion done) override {
        shown.push_back({request, std::nullopt, std::move(done)});
    }
    void showSavePanel(const Orvane::SavePanelRequest& request, Orvane::PanelCompletion done) override {
        shown.push_back({std::nullopt, request, std::move(done)});
    }
    // Answers the oldest panel still open.
    void answer(const std::optional<std::filesystem::path>& chosen) {
        ASSERT_FALSE(shown.empty()) << "no panel is open";
        Shown panel = std::move(shown.front());
        shown.pop_front();
        panel.done(chosen);
    }
    std::deque<Shown> shown;
};

} // namespace AppCoreTestSupport
