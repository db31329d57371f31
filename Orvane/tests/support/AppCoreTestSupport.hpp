/*
 * Gives a test its own user environment by pointing the home, configuration, data and temporary
 * folder variables into a temporary directory. The constructor changes the environment before it
 * opens the settings file, and the destructor closes that file before it puts the old values back.
 * The environment belongs to the whole process, so two overlapping objects must be destroyed in
 * reverse order of creation.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Orvane/core/secrets/SecretBackend.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "testing/TempFiles.hpp"

namespace AppCoreTestSupport {

inline std::string readText(const std::filesystem::path& file) {
    const auto bytes = OrvaneTesting::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// A private home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR inside a temporary
// folder (restored afterwards), the real settings file there and secrets in memory.
class IsolatedUser {
public:
    IsolatedUser() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        for (const char* sub : {"home", "config", "data", "tmp"})
            std::filesystem::create_directories(dir / sub);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        // Must come after the setenv calls, because the standard path is derived from
        // XDG_CONFIG_HOME.
        defaults = std::make_unique<Orvane::UserDefaults>(Orvane::UserDefaults::standardFilePath());
    }
    ~IsolatedUser() {
        // Closes the settings while their folder still exists; dir is destroyed only after this
        // body has run.
        defaults.reset();
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    OrvaneTesting::TempDir dir;
    std::shared_ptr<Orvane::InMemorySecretBackend> backend =
        std::make_shared<Orvane::InMemorySecretBackend>();
    // Initialised from backend, which therefore has to stay declared above it.
    Orvane::SecretStore secrets{backend};
    std::unique_ptr<Orvane::UserDefaults> defaults;

    std::filesystem::path home() const { return dir / "home"; }
    std::filesystem::path dataFolder() const { return dir / "data" / "Orvane"; }

private:
    // nullopt means the variable was not set, which is kept apart from an empty value.
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace AppCoreTestSupport
