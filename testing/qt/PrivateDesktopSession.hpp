#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

// A desktop session of the test's own, never the user's: HOME, XDG_RUNTIME_DIR and the XDG data
// and config folders in a temporary folder, a private session bus (dbus-daemon, no service
// activation) and, when asked, gnome-keyring-daemon unlocked with a test password as the Secret
// Service. The process environment points at it while the object lives.
//
// Client libraries keep their first bus connection for the life of the process, and end the
// process when that bus goes away, so a test uses one session per process: run the body with
// ORVANE_IN_FRESH_PROCESS below, which leaves the process while the session still stands (its
// daemons end with the process).
class PrivateDesktopSession {
public:
    enum class Services {
        secretService, // bus and unlocked keyring
        busOnly,       // a bus on which no one provides the Secret Service
        noBus,         // the bus address leads nowhere
    };

    explicit PrivateDesktopSession(Services services);
    ~PrivateDesktopSession();
    PrivateDesktopSession(const PrivateDesktopSession&) = delete;
    PrivateDesktopSession& operator=(const PrivateDesktopSession&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& root() const { return root_; }

    // secret-tool (the second Secret Service client) in this session.
    ToolResult secretTool(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& input = std::nullopt) const;

    // Starts a desktop service of the session (ended with it) and waits until it owns `busName`
    // on the session bus; its output goes to `logName` in the session's folder.
    void startService(const std::vector<std::string>& argv, const std::string& busName,
                      const std::string& logName);

    // Stops the keyring daemon where it is (held) or lets it go on: calls to the Secret Service
    // wait meanwhile, as they do while the keyring's desktop prompt is open, and are answered
    // once it goes on.
    void holdSecretService(bool held);
    // Locks the keyring, as its user may; with no desktop prompt in this session to unlock it,
    // every unlock the keychain asks for is dismissed.
    void lockSecretService() const;

    // Files under the session's folders whose bytes contain `needle` (to prove a secret was
    // never written in the clear).
    std::vector<std::filesystem::path> filesContaining(const std::string& needle) const;

private:
    pid_t start(const std::vector<std::string>& argv, const std::optional<std::string>& input,
                const std::filesystem::path& log);
    void waitForName(const std::string& name, const std::string& logName) const;

    std::optional<TempDir> ownedRoot_;
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
    std::vector<pid_t> daemons_;
    pid_t keyring_ = -1;
};

} // namespace OrvaneTesting

// Runs the statements in a fresh copy of the test binary (a threadsafe death test that must exit
// with 0), so a bus or keychain connection made there cannot leak into other tests. Failed
// expectations inside are printed by the child and fail the test. Objects declared in the
// statements are never destroyed; the folders of sessions made there are removed by the parent.
#define ORVANE_IN_FRESH_PROCESS(...)                                                                         \
    do {                                                                                                     \
        OrvaneTesting::FreshProcessFolder orvaneFreshProcessFolder;                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                __VA_ARGS__;                                                                                 \
                OrvaneTesting::leaveFreshProcess();                                                          \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
    } while (0)

namespace OrvaneTesting {

// Ends a fresh-process body: status 0 when no expectation failed, 1 otherwise.
[[noreturn]] void leaveFreshProcess();

// In the test's own process: a folder for the sessions of the fresh process, removed afterwards.
// In the fresh process (which re-runs the test up to the statements) it only finds that folder.
class FreshProcessFolder {
public:
    FreshProcessFolder();
    ~FreshProcessFolder();
    FreshProcessFolder(const FreshProcessFolder&) = delete;
    FreshProcessFolder& operator=(const FreshProcessFolder&) = delete;

private:
    std::optional<TempDir> owned_;
};

} // namespace OrvaneTesting
