#pragma once

// Helpers of the file manager's model and pane tests: an isolated user cache, a model with a
// fresh busy record and a stand-in for disk access, and waits for asynchronous results.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

namespace BrowserTestSupport {

// The user's cache of one test: temporary roots never meet another test's.
struct IsolatedCache {
    OrvaneTesting::TempDir dir;
    IsolatedCache() { ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1); }
    ~IsolatedCache() { ::unsetenv("XDG_CACHE_HOME"); }
};

// Disk access that records what it was asked and opens a given node (a loop device or an image
// standing in for one), or refuses.
class StandInDevices : public Orvane::BrowserDeviceAccess {
public:
    std::filesystem::path node;
    bool refuseOpen = false;
    std::mutex mutex;
    std::vector<std::string> calls;

    std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Orvane::Disk& disk, bool writable) override {
        record("open " + disk.id + (writable ? " rw" : " ro"));
        if (refuseOpen)
            throw Orvane::BrowserError::deviceAccessDenied();
        const int fd = ::open(node.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + node.string());
        return std::make_unique<DiskKit::FileDescriptor>(fd);
    }
    void unmountDisk(const std::string& name, bool) override { record("unmount " + name); }
    void mountDisk(const std::string& name) override { record("mount " + name); }

    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
};

// A window's model with its own busy record, reaching disks through the stand-in or the given
// disk access.
struct Window {
    IsolatedCache cache;
    Orvane::BuildActivityState activity;
    std::shared_ptr<StandInDevices> devices = std::make_shared<StandInDevices>();
    std::vector<std::string> lateErrors;
    std::unique_ptr<Orvane::DiskBrowserModel> model;

    Window() : Window(nullptr) {}
    explicit Window(std::shared_ptr<Orvane::BrowserDeviceAccess> access)
        : model(std::make_unique<Orvane::DiskBrowserModel>(
              access ? std::move(access) : devices, activity,
              [this](const std::string& message) { lateErrors.push_back(message); })) {}

    // Everything open is closed and given back before the busy record goes.
    ~Window() {
        model->closeAllSources();
        OrvaneTesting::spinUntil([&] { return activity.browserOpenKeys().empty(); },
                                 std::chrono::seconds(60));
        model.reset();
    }

    // Opens the source through the model and waits for it; fails the test on an error.
    Orvane::OpenSourcePtr open(const Orvane::BrowserSourceDescriptor& descriptor, bool readOnly = false) {
        std::optional<Orvane::Outcome<Orvane::OpenSourcePtr>> answer;
        model->openSource(descriptor, nullptr, readOnly, [&](auto outcome) { answer = std::move(outcome); });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return answer.has_value(); }));
        return answer->value();
    }
    // The error of an open that must fail.
    std::exception_ptr openFailure(const Orvane::BrowserSourceDescriptor& descriptor) {
        std::optional<Orvane::Outcome<Orvane::OpenSourcePtr>> answer;
        model->openSource(descriptor, nullptr, false, [&](auto outcome) { answer = std::move(outcome); });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return answer.has_value(); }));
        return answer->error();
    }
    int keyCount(const std::string& key) const {
        const auto it = activity.browserOpenKeys().find(key);
        return it == activity.browserOpenKeys().end() ? 0 : it->second;
    }
    // Waits until the pane is idle again.
    static bool settle(const Orvane::DiskBrowserPaneModel& pane) {
        return OrvaneTesting::spinUntil([&] { return !pane.isBusy(); });
    }
    bool transferEnded() {
        return OrvaneTesting::spinUntil(
            [&] { return !model->transferProgress() && !model->hasActiveTransfer(); },
            std::chrono::seconds(60));
    }
    // Runs a completion-taking pane operation and waits for its end; answers its error.
    template <typename Op> static std::exception_ptr wait(Op op) {
        bool done = false;
        std::exception_ptr error;
        op([&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return done; }, std::chrono::seconds(60)));
        return error;
    }
};

// Shows the source (its given partition, else the first it can) in the pane and waits. Like the
// window, it first lets the pane finish what it is busy with: a transfer reloads both panes when it
// ends, and a pane still busy with that reload would refuse to take the next copy.
inline std::exception_ptr showIn(Orvane::DiskBrowserPaneModel& pane, const Orvane::OpenSourcePtr& source,
                                 const std::optional<std::string>& partition = std::nullopt) {
    EXPECT_TRUE(Window::settle(pane));
    return Window::wait([&](Orvane::Completion done) { pane.show(source, partition, done); });
}

inline const Orvane::BrowserEntry& entryNamed(const Orvane::DiskBrowserPaneModel& pane,
                                              const std::string& name) {
    for (const auto& e : pane.entries())
        if (e.name == name)
            return e;
    throw std::runtime_error("no entry " + name);
}

// Enters a drawer of the listing and waits for its listing.
inline void enter(Orvane::DiskBrowserPaneModel& pane, const std::string& name) {
    pane.openEntry(entryNamed(pane, name));
    EXPECT_TRUE(Window::settle(pane));
}

// The kind of the BrowserError `action` throws; a failure of the test when it throws another
// error or none.
inline Orvane::BrowserError::Kind browserErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Orvane::BrowserError& e) {
        return e.kind();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a BrowserError: " << e.what();
        return Orvane::BrowserError::Kind::sourceBusy;
    }
    ADD_FAILURE() << "no failure";
    return Orvane::BrowserError::Kind::sourceBusy;
}

inline std::string errorText(const std::exception_ptr& error) {
    return error ? Orvane::failureText(error) : std::string();
}

inline std::vector<std::string> namesOf(const std::vector<Orvane::BrowserEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name);
    return out;
}

} // namespace BrowserTestSupport
