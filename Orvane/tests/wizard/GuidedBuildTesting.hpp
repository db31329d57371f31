/*
 * Holds the whole chain from an isolated user to a guided build in one object, so that tests can
 * change the configuration and question the guided build without a sheet.
 */
#pragma once

#include <filesystem>
#include <memory>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"

namespace GuidedBuildTesting {

// A guided build over a real view model (as the windowed program makes it) of a private user.
struct Wizard {
    // Declared first because the initialisers below use its defaults and secrets.
    AppCoreTestSupport::IsolatedUser user;
    std::unique_ptr<Orvane::MainViewModel> vm =
        std::make_unique<Orvane::MainViewModel>(false, *user.defaults, user.secrets);
    std::unique_ptr<Orvane::BuildScreenContext> context =
        std::make_unique<Orvane::BuildScreenContext>(*vm, *user.defaults, nullptr);
    std::unique_ptr<Orvane::MainWindowModel> window = std::make_unique<Orvane::MainWindowModel>(*context);
    std::unique_ptr<Orvane::GuidedBuild> guided = std::make_unique<Orvane::GuidedBuild>(*window);

    // Releases the objects in reverse order of construction, so none outlives the one it was built
    // from.
    ~Wizard() {
        guided.reset();
        window.reset();
        context.reset();
        vm.reset();
    }

    template <class Edit> void edit(Edit change) { vm->editConfiguration(change); }
    // An existing folder is no error, so asking twice for one name gives the same path.
    std::filesystem::path folder(const char* name) const {
        const auto path = user.dir / name;
        std::filesystem::create_directories(path);
        return path;
    }
};

} // namespace GuidedBuildTesting
