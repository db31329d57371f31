// Loop devices shared by suites that run side by side: what one test does to the machine's mounts
// must not keep another test's card from going.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;

namespace {

// Another test's program in a mount namespace of its own, made as every test makes one: under
// the lock, here taken by flock(1) from outside this process. Ended with its whole group.
class NamespaceBeside {
public:
    NamespaceBeside() {
        std::vector<std::string> arguments = {"/usr/bin/flock",
                                              OrvaneTesting::MachineLock::pathOf("loop-mounts").string(),
                                              "/usr/bin/unshare",
                                              "--mount",
                                              "--propagation",
                                              "private",
                                              "sleep",
                                              "120"};
        std::vector<char*> argv = OrvaneTesting::spawnArguments(arguments);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, argv[0], nullptr, &attributes, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~NamespaceBeside() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    NamespaceBeside(const NamespaceBeside&) = delete;
    NamespaceBeside& operator=(const NamespaceBeside&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

} // namespace

// A namespace made while the card is mounted would keep a copy of its mount, and the card could
// not be detached until that namespace ended; made under the lock, it waits for the unmount.
TEST(LoopDevice, AMountedCardGoesWhileANamespaceIsMadeBesideIt) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::requireTool("flock", "util-linux");
    OrvaneTesting::requireTool("unshare", "util-linux");
    OrvaneTesting::TempDir temp;
    OrvaneTesting::LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    card.mount(temp / "mnt");
    const NamespaceBeside beside;
    ASSERT_TRUE(beside.started());
    // Time for the namespace to be made, were the lock not held.
    // clock-ok: a while for what must not happen; a slow machine only hides it
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NO_THROW(card.detach());
}
