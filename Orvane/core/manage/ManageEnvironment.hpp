#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "buildkit/model/PackageRepository.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace Orvane {

class BrowserDeviceAccess;
class BuildActivityState;
class DiskService;
class UserDefaults;

// What the software manager reaches the world through. standard() is the system's; tests put
// loopback servers, loop cards and temporary folders in its place.
struct ManageEnvironment {
    BuildActivityState* activity = nullptr; // BuildActivityState::shared() when none
    UserDefaults* defaults = nullptr;       // UserDefaults::standard() when none
    // Unmounting, opening and mounting cards again; the disk list that a card is checked against
    // before it is opened for writing.
    std::shared_ptr<BrowserDeviceAccess> devices;
    std::shared_ptr<DiskService> diskService;
    DiskHelperKit::PolicyOptions policy;
    // "Orvane" in the user's data folder (the signed index is kept there); none without one.
    std::function<std::optional<std::filesystem::path>()> supportDirectory;
    // The package cache folder, made when missing; throws when it cannot be had.
    std::function<std::filesystem::path()> packageCacheDirectory;
    // The package repository and its signing key when the user chose none in the settings, and how
    // its files are fetched.
    BuildKit::PackageRepository repository;
    BuildKit::PackageRepoFetch repoFetch;
    // Archives pinned by SHA-256 come through this; Aminet and direct ones through `network`.
    std::shared_ptr<const BuildKit::EngineHTTPTransport> transport;
    OrvaneCore::DownloadNetwork network;
    // The version written into the startup-script blocks that packages add.
    std::string scriptVersion = "host";

    static ManageEnvironment standard();
};

} // namespace Orvane
