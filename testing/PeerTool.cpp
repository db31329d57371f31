/*
 * Runs outside programs with their standard streams tied to files in a temporary directory, so no
 * pipe can fill up and block the child while the parent waits. runTool checks that the tool
 * exists, wraps it in coreutils' timeout, spawns it, waits, and reads both output files back;
 * runShell sends a script down the same path. A nonzero exit is returned to the caller, not
 * thrown.
 */
#include "testing/PeerTool.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/HangLimit.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"

extern char** environ;

namespace OrvaneTesting {

namespace {
bool onPath(const std::string& command) {
    // A name with a slash is a path of its own and is not searched for in PATH.
    if (command.find('/') != std::string::npos)
        return ::access(command.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + command).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

void requireTool(const std::string& command, const std::string& package) {
    if (!onPath(command))
        throw std::runtime_error("peer tool '" + command + "' is missing: install " + package +
                                 " (scripts/install-deps does)");
}

// The pointers go stale when a string is changed or the vector grows, so the list must be complete
// before this call.
std::vector<char*> spawnArguments(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers;
}

ToolResult runTool(const std::vector<std::string>& argv, const std::string& package, int timeoutSeconds,
                   const std::optional<std::string>& input,
                   const std::optional<std::filesystem::path>& workingDirectory) {
    requireTool(argv.at(0), package);
    requireTool("timeout", "coreutils");
    TempDir io;
    auto inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    // Written even without input, so that the tool then meets end of file at once instead of
    // reading the parent's stdin.
    writeText(inPath, input.value_or(""));

    // The limit only ends a tool that hangs: a loaded machine may take any time to run it.
    const auto limitSeconds =
        std::chrono::ceil<std::chrono::seconds>(hangLimit(std::chrono::seconds(timeoutSeconds)));
    // A tool that ignores the first signal is killed five seconds later.
    std::vector<std::string> full = {"timeout", "--kill-after=5", std::to_string(limitSeconds.count())};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> cargv = spawnArguments(full);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // A signal can interrupt the wait, hence the retry on a negative result.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ToolResult result;
    // Follows the shell's convention: death by signal 9 becomes 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = fileText(outPath);
    result.err = fileText(errPath);
    // timeout exits with 124 when the limit ran out, and 137 is what remains when it had to send
    // SIGKILL.
    if (result.exitCode == 124 || result.exitCode == 137)
        result.err += "\n[timed out after " + std::to_string(limitSeconds.count()) + " s]";
    return result;
}

ToolResult runShell(const std::string& script, const std::vector<std::pair<std::string, std::string>>& tools,
                    int timeoutSeconds) {
    for (auto& [command, package] : tools)
        requireTool(command, package);
    return runTool({"/bin/sh", "-c", script}, "dash", timeoutSeconds);
}

} // namespace OrvaneTesting
