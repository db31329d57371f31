/*
 * Turns the argument list into a build invocation, into nothing for the windowed application, or
 * into a thrown CLIParseError. parseCommandLine() first collects raw strings through a table of
 * options and slots, then passes the path values through standardizedFileURL(), which expands a
 * tilde, makes the path absolute and normalises it as text. The card name skips that step and
 * stays as typed. The usage and version texts are returned as strings for the caller to print.
 */
#include "Orvane/core/commandline/CommandLine.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "buildkit/model/AppVersion.hpp"

namespace Orvane {

namespace fs = std::filesystem;

namespace {

// An empty name means the current user: a non-empty HOME wins, then the password database entry
// for the user id. The folder is copied into a string because later getpw calls may overwrite the
// entry.
std::optional<std::string> homeFolder(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home)
            return std::string(home);
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            return std::string(entry->pw_dir);
        return std::nullopt;
    }
    if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir)
        return std::string(entry->pw_dir);
    return std::nullopt;
}

std::string expandTilde(const std::string& argument) {
    if (argument.empty() || argument[0] != '~')
        return argument;
    const size_t slash = argument.find('/');
    // For "~guest/x" the slash is at 6, so five characters from index 1 give "guest"; "~/x" gives
    // an empty name, and "~" alone has no slash and gives one too.
    const std::string user = argument.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const auto home = homeFolder(user);
    if (!home)
        return argument; // an unknown user stays a literal name, as the shell leaves it
    return *home + (slash == std::string::npos ? std::string() : argument.substr(slash));
}

} // namespace

fs::path standardizedFileURL(const std::string& argument) {
    fs::path path(expandTilde(argument));
    if (path.is_relative()) {
        // With the error code, a working folder that cannot be determined does not throw; the path
        // is then taken relative to "/".
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        path = (ec ? fs::path("/") : here) / path;
    }
    // Normalising keeps a trailing separator: "/a/../b/" becomes "/b/", whose file name is empty,
    // and the step below makes it "/b". The root itself is left alone.
    path = path.lexically_normal();
    // "a/b/" and "a/b" name the same file; keep the form without the trailing separator.
    if (path.has_parent_path() && path.filename().empty() && path != path.root_path())
        path = path.parent_path();
    return path;
}

std::optional<CLIBuildInvocation> parseCommandLine(const std::vector<std::string>& arguments) {
    std::optional<std::string> profile, output, assets, installMedia, kickstart, adfDir, card;
    // Both profile options share one slot, and a repeated option overwrites it, so the last one
    // given wins.
    const std::array<std::pair<const char*, std::optional<std::string>*>, 8> valueOptions{{
        {"--build-profile", &profile},
        {"--profile", &profile},
        {"--output", &output},
        {"--assets", &assets},
        {"--install-media", &installMedia},
        {"--kickstart", &kickstart},
        {"--adf-dir", &adfDir},
        {"--card", &card},
    }};

    bool sawValueOption = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Arguments are judged from left to right, so an unknown option before --help is reported
        // instead of the help.
        if (argument == "--help" || argument == "-h")
            throw CLIParseError::helpRequested();
        if (argument == "--version")
            throw CLIParseError::versionRequested();
        std::optional<std::string>* target = nullptr;
        for (const auto& [name, slot] : valueOptions)
            if (argument == name)
                target = slot;
        if (target) {
            // The next argument is taken as the value whatever it looks like: "--output --help"
            // sets the output to "--help" and shows no help.
            if (i + 1 >= arguments.size())
                throw CLIParseError::invalid("Missing value for " + argument + ".");
            *target = arguments[++i];
            sawValueOption = true;
            continue;
        }
        // Only a double dash makes an unknown option. Other words, "-x" included, are skipped
        // before the first value option and refused after it: "file --profile p" parses, while
        // "--profile p file" throws.
        if (argument.rfind("--", 0) == 0)
            throw CLIParseError::invalid("Unknown option: " + argument);
        // What the system adds at launch comes before any option of ours and is skipped.
        if (sawValueOption)
            throw CLIParseError::invalid("Unexpected argument: " + argument);
    }

    if (!sawValueOption)
        return std::nullopt;
    // Reached when, say, only --output was given: any value option asks for a build, and a build
    // needs a profile.
    if (!profile)
        throw CLIParseError::invalid("`--build-profile <path>` is required for command-line builds.");

    // An option that was not given stays empty rather than becoming a path, so the build keeps
    // what the profile says.
    const auto url = [](const std::optional<std::string>& value) -> std::optional<fs::path> {
        if (!value)
            return std::nullopt;
        return standardizedFileURL(*value);
    };
    CLIBuildInvocation invocation;
    invocation.profileURL = standardizedFileURL(*profile);
    invocation.outputURL = url(output);
    invocation.assetsRootURL = url(assets);
    invocation.installMediaURL = url(installMedia);
    invocation.kickstartURL = url(kickstart);
    invocation.adfFolderURL = url(adfDir);
    invocation.cardDevice = card;
    return invocation;
}

// The exit statuses listed here describe what runCommandLineBuild() returns, and the options
// repeat the table in parseCommandLine(); a change to either belongs here too.
std::string usageText() {
    return "Usage:\n"
           "  Orvane --build-profile <profile.json> [options]\n"
           "\n"
           "Options:\n"
           "  --output <path>         Override the output image path from the profile\n"
           "  --assets <path>         Override the Assets folder path from the profile\n"
           "  --install-media <path>  Override the install ISO path from the profile\n"
           "  --kickstart <path>      Override the Kickstart ROM path from the profile\n"
           "  --adf-dir <path>        Override the ADF source folder path from the profile\n"
           "  --card <device>         Write the built image to this whole disk (/dev/sdb or a\n"
           "                          /dev/disk/by-id/... link), then read it back; naming it is\n"
           "                          the confirmation that it may be erased. The card must not be\n"
           "                          mounted: nothing is unmounted in this mode\n"
           "  --help                  Show this help text\n"
           "  --version               Show the version\n"
           "\n"
           "Exit status:\n"
           "  0  built, with everything that was chosen\n"
           "  1  the profile could not be used, or the build or card write failed\n"
           "  2  refused before anything was written (the findings say why)\n"
           "  3  built, but without some of what was chosen (the closing summary names it\n"
           "     and says why)\n"
           "\n"
           "Example:\n"
           "  Orvane --build-profile ~/Builds/a1200-work.json \\\n"
           "    --output ~/Builds/a1200-work.img\n";
}

std::string versionText() {
    return "Orvane " + BuildKit::appVersion() + "\n";
}

} // namespace Orvane
