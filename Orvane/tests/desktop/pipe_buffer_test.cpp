/*
 * Runs real child processes through runTool and checks what comes back: exit status, captured
 * bytes, the count of dropped bytes, or the kind of ToolRunError when a run can't start or is cut
 * short. shell() wraps a script in /bin/sh -c; tests about exact arguments or large output call
 * runTool directly. failureKind() turns a thrown error into a value to compare, and processEnds()
 * follows a process the test didn't start itself. The checks read /proc, so they need Linux, with
 * printf and python3 at their fixed paths.
 */
#include "Orvane/core/desktop/PipeBuffer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/HangLimit.hpp"
#include "testing/TempFiles.hpp"

using namespace std::chrono_literals;
using Orvane::runTool;
using Orvane::ToolRunError;
using Orvane::ToolRunOptions;

namespace {

std::string pipeText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Takes the options before the join flag and the cap, the other way round from runTool. A non-zero
// exit status comes back in the result, not as an exception.
Orvane::ToolRunResult shell(const std::string& script, const ToolRunOptions& options = {},
                            bool joinStandardError = false, size_t cap = Orvane::defaultToolOutputCap) {
    return runTool("/bin/sh", {"-c", script}, joinStandardError, cap, options);
}

// Catches ToolRunError alone; any other exception leaves the helper and fails the test. A run that
// returns normally is recorded by ADD_FAILURE, so the launchFailed returned after it can't let a
// test pass.
ToolRunError::Kind failureKind(const std::function<void()>& run) {
    try {
        run();
    } catch (const ToolRunError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the run did not fail";
    return ToolRunError::Kind::launchFailed;
}

// A process that is gone or a zombie no longer runs; waits (up to the hang limit) for its parent to reap it.
bool processEnds(pid_t pid) {
    for (const OrvaneTesting::HangDeadline deadline; !deadline.expired();) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // No readable stat line means that the pid has no /proc entry any more: the process is
        // gone and reaped.
        if (!std::getline(stat, line))
            return true;
        // The state letter follows the command name in brackets. The name may hold spaces or
        // brackets itself, so the last ')' counts: in "4711 (sleep) Z 1" it is at index 11 and the
        // state at 13.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        // clock-ok: paces the look at /proc
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST(ToolRun, StatusAndOutputOfAChild) {
    const auto quiet = shell("exit 0");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.output.empty());

    const auto failing = shell("printf 'partial'; exit 3");
    EXPECT_EQ(failing.status, 3);
    EXPECT_FALSE(failing.endedBySignal);
    EXPECT_EQ(pipeText(failing.output), "partial");

    // $$ is the shell's own pid, so the shell itself dies. status then holds the bare signal
    // number, 9, not the 128 + 9 a shell would report.
    const auto killed = shell("kill -9 $$");
    EXPECT_TRUE(killed.endedBySignal);
    EXPECT_EQ(killed.status, SIGKILL);
}

TEST(ToolRun, ArgumentsReachTheToolUnchangedWithoutAShell) {
    const std::vector<std::string> args{"$HOME; echo injected", "two words", "-n", "", "\"quoted\""};
    // printf repeats its format for each further argument, so each one lands in its own brackets
    // and the empty one still shows as "[]". A shell in between would expand $HOME and split at
    // the semicolon.
    const auto r = runTool("/usr/bin/printf", {"[%s]", args[0], args[1], args[2], args[3], args[4]}, false,
                           Orvane::defaultToolOutputCap);
    EXPECT_EQ(pipeText(r.output), "[$HOME; echo injected][two words][-n][][\"quoted\"]");
}

TEST(ToolRun, StandardErrorIsDroppedJoinedOrKeptApart) {
    const std::string script = "echo out; echo err >&2";
    EXPECT_EQ(pipeText(shell(script).output), "out\n");
    // The order counts too: "out" is written first and must come first in the joined output.
    EXPECT_EQ(pipeText(shell(script, {}, true).output), "out\nerr\n");
    ToolRunOptions apart;
    apart.separateStandardError = true;
    const auto r = shell(script, apart);
    EXPECT_EQ(pipeText(r.output), "out\n");
    EXPECT_EQ(pipeText(r.errorOutput), "err\n");
}

TEST(ToolRun, OutputBeyondTheCapIsDrainedAndDropped) {
    OrvaneTesting::TempDir dir;
    // 3,145,745 bytes, of which 1,048,576 are kept and 2,097,169 dropped. That is far more than a
    // pipe holds: if reading stopped at the cap with the pipe still open, cat would block and
    // "exit 5" would never be reached.
    const auto data = OrvaneTesting::pseudoRandomBytes(3 * 1024 * 1024 + 17, 7);
    OrvaneTesting::writeFile(dir / "data", data);
    const size_t cap = 1024 * 1024;
    // The first argument after the script becomes $0, so the path needs no quoting inside the
    // script text.
    const auto r = runTool("/bin/sh", {"-c", "cat \"$0\"; exit 5", (dir / "data").string()}, false, cap);
    EXPECT_EQ(r.status, 5);
    ASSERT_EQ(r.output.size(), cap);
    EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin()));
    EXPECT_EQ(r.droppedBytes, data.size() - cap);
}

TEST(ToolRun, ChildReadsNullInputAndInheritsNoDescriptors) {
    // A descriptor opened without close-on-exec, as a device handle might be.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // A number below 3 would be a standard descriptor, which the child has anyway, and the check
    // would prove nothing.
    ASSERT_GE(leaked, 3);
    const std::string fd = std::to_string(leaked);
    // cat ends at once and prints nothing if the input is empty; with an inherited terminal it
    // would wait. Field 5 of the stat line is the process group, and $$ inside $(...) is still the
    // outer shell's pid.
    const auto r = shell("cat; if [ -e /proc/self/fd/" + fd +
                         " ]; then echo inherited; else echo closed; fi; echo $$ "
                         "$(cut -d' ' -f5 /proc/$$/stat)");
    ::close(leaked);
    const std::string out = pipeText(r.output);
    EXPECT_NE(out.find("closed\n"), std::string::npos) << out;
    // Its own process group: the group id is the shell's pid.
    const auto line = out.substr(out.find('\n') + 1);
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    // The length leaves out the space and the final newline: "4711 4711\n" has 10 characters with
    // the space at 4, so 10 - 4 - 2 = 4 are compared.
    EXPECT_EQ(line.substr(0, space), line.substr(space + 1, line.size() - space - 2)) << line;
}

TEST(ToolRun, ExtraEnvironmentAddsAndReplaces) {
    ::setenv("ORVANE_RUNNER_PROBE", "outer", 1);
    ToolRunOptions o;
    o.extraEnvironment = {{"LC_ALL", "C"}, {"ORVANE_RUNNER_PROBE", "inner"}};
    // ${HOME:+home} prints "home" if HOME is set and not empty, which shows that the rest of the
    // environment is still passed on, whatever its value.
    EXPECT_EQ(pipeText(shell("echo \"$LC_ALL/$ORVANE_RUNNER_PROBE/${HOME:+home}\"", o).output),
              "C/inner/home\n");
    ::unsetenv("ORVANE_RUNNER_PROBE");
}

TEST(ToolRun, MissingExecutableFailsToLaunch) {
    try {
        runTool("/nonexistent/tool", {}, false, 10);
        FAIL() << "a missing tool started";
    } catch (const ToolRunError& e) {
        EXPECT_EQ(e.kind(), ToolRunError::Kind::launchFailed);
        EXPECT_EQ(e.errorNumber(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("/nonexistent/tool"), std::string::npos);
    }
}

TEST(ToolRun, TimeOutEndsTheWholeGroupEvenWhenAGrandchildHoldsTheOutput) {
    OrvaneTesting::TempDir dir;
    const auto pidFile = (dir / "pid").string();
    ToolRunOptions o;
    o.timeout = 300ms; // clock-ok: must run out, as the grandchild sleeps for a minute
    // The shell exits at once; the sleeping grandchild keeps the pipe open.
    EXPECT_EQ(failureKind([&] { shell("sleep 60 & echo $! > " + pidFile, o); }),
              ToolRunError::Kind::timedOut);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    in >> grandchild;
    // A missing or empty pid file leaves 0 here. There is no /proc/0, so processEnds(0) would
    // report success without having looked at the grandchild.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(processEnds(grandchild));

    // A child that ignores SIGTERM is killed after the grace.
    o.killGrace = 100ms;
    // An ignored signal stays ignored in the programs a shell starts, so SIGTERM ends neither the
    // shell nor its sleep. The 300 ms time-out set above still applies.
    EXPECT_EQ(failureKind([&] { shell("trap '' TERM; sleep 60", o); }), ToolRunError::Kind::timedOut);
}

TEST(ToolRun, StopTokenEndsTheChild) {
    std::stop_source source;
    ToolRunOptions o;
    o.stopToken = source.get_token();
    // Declared after source, so it is joined before the source it refers to is destroyed.
    std::jthread stopper([&] {
        // clock-ok: lets the child start first; a stop that comes sooner or later ends it as well
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    EXPECT_EQ(failureKind([&] { shell("sleep 60", o); }), ToolRunError::Kind::stopped);

    // Already stopped: nothing starts.
    OrvaneTesting::TempDir dir;
    // o still carries the token from above, and a stop request can't be taken back.
    EXPECT_EQ(failureKind([&] { shell("touch " + (dir / "started").string(), o); }),
              ToolRunError::Kind::stopped);
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));

    // A token that could stop but never does changes nothing.
    std::stop_source idle;
    ToolRunOptions unused;
    unused.stopToken = idle.get_token();
    EXPECT_EQ(pipeText(shell("echo fine", unused).output), "fine\n");
}

TEST(ToolRun, SixtyMebibytesKeepExactlyTheDefaultCapAndTheRealStatus) {
    // The block is 251 * 4177 bytes long. As 251 is odd, losing or repeating a chunk whose size is
    // a power of two would shift the pattern. The last kept byte, 52,428,799, lies 7,449 into its
    // block and must be 7,449 % 251 = 170.
    const char* script = "import sys\n"
                         "block = bytes(range(251)) * 4177\n" // 1,048,427 bytes
                         "left = 60 << 20\n"
                         "while left:\n"
                         "    n = min(left, len(block))\n"
                         "    sys.stdout.buffer.write(block[:n])\n"
                         "    left -= n\n"
                         "sys.stdout.flush()\n"
                         "sys.exit(7)\n";
    const auto r = runTool("/usr/bin/python3", {"-c", script}, false, Orvane::defaultToolOutputCap);
    EXPECT_EQ(r.status, 7);
    EXPECT_FALSE(r.endedBySignal);
    ASSERT_EQ(r.output.size(), 52'428'800u);
    // 62,914,560 bytes are written and 52,428,800 kept, which leaves 10,485,760 dropped.
    EXPECT_EQ(r.droppedBytes, (60u << 20) - 52'428'800u);
    // The kept bytes are the first ones, in order: the pattern continues across the blocks.
    for (size_t i : {size_t(0), size_t(250), size_t(1'048'427), size_t(52'428'799)})
        EXPECT_EQ(r.output[i], static_cast<uint8_t>((i % 1'048'427) % 251)) << i;
}

TEST(ToolRun, TheChildSeesItsArgumentsLiterallyAndOnlyTheStandardDescriptors) {
    OrvaneTesting::TempDir dir;
    const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec, as a device handle might be
    ASSERT_GE(leaked, 3);
    // Listing the folder opens one more descriptor, the highest, which [:-1] cuts off. An
    // inherited one would push the listing's own further up and show as a fourth number.
    const char* script = "import os, sys\n"
                         "print(sys.argv[1:])\n"
                         "fds = sorted(int(f) for f in os.listdir('/proc/self/fd'))\n"
                         "print(fds[:-1])\n" // the last one is the listing's own
                         "print(repr(sys.stdin.read()))\n";
    // Standard error is joined in, so a Python traceback would show in the compared text.
    const auto r = runTool("/usr/bin/python3",
                           {"-c", script, "$(touch " + (dir / "x").string() + ")", "a;b", "*"}, true, 4096);
    ::close(leaked);
    EXPECT_EQ(pipeText(r.output), "['$(touch " + (dir / "x").string() + ")', 'a;b', '*']\n[0, 1, 2]\n''\n");
    // The file would exist if a shell had run the $(touch ...) argument.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}
