#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace OrvaneTesting {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs an outside tool, ended only when it outlasts the hang limit for `timeoutSeconds` (a minute
// or more, HangLimit.hpp). A missing tool throws "... : install <package>", so a test that needs
// a peer fails loudly on a machine without it instead of passing silently.
ToolResult runTool(const std::vector<std::string>& argv, const std::string& package, int timeoutSeconds = 120,
                   const std::optional<std::string>& input = std::nullopt,
                   const std::optional<std::filesystem::path>& workingDirectory = std::nullopt);

// Same, through /bin/sh -c; `tools` are checked for presence first as (command, package) pairs.
ToolResult runShell(const std::string& script, const std::vector<std::pair<std::string, std::string>>& tools,
                    int timeoutSeconds = 120);

// The argument vector posix_spawn and exec take: pointers into `arguments` (which must outlive
// it), ending in a null pointer.
std::vector<char*> spawnArguments(std::vector<std::string>& arguments);

// Throws "install <package>" when `command` is not on PATH.
void requireTool(const std::string& command, const std::string& package);

} // namespace OrvaneTesting
