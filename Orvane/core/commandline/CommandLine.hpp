#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvane {

// One unattended build asked for on the command line; every path is absolute and standardised.
struct CLIBuildInvocation {
    std::filesystem::path profileURL;
    std::optional<std::filesystem::path> outputURL;
    std::optional<std::filesystem::path> assetsRootURL;
    std::optional<std::filesystem::path> installMediaURL;
    std::optional<std::filesystem::path> kickstartURL;
    std::optional<std::filesystem::path> adfFolderURL;
    // --card: the whole disk the built image is written to, as given ("/dev/sdb").
    std::optional<std::string> cardDevice;

    bool operator==(const CLIBuildInvocation&) const = default;
};

// Why the arguments give no launch mode: a usage error (what() is the message), or a request for
// the usage text or the version, which is not an error to show.
class CLIParseError : public std::runtime_error {
public:
    enum class Kind { invalid, helpRequested, versionRequested };

    static CLIParseError invalid(const std::string& message) { return CLIParseError(Kind::invalid, message); }
    static CLIParseError helpRequested() { return CLIParseError(Kind::helpRequested, ""); }
    static CLIParseError versionRequested() { return CLIParseError(Kind::versionRequested, ""); }
    Kind kind() const { return kind_; }

private:
    CLIParseError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

// The whole argument list, program path first. Nothing means the windowed application. Never
// touches the file system.
std::optional<CLIBuildInvocation> parseCommandLine(const std::vector<std::string>& arguments);

// The usage text, each line ending in a newline.
std::string usageText();

// "Orvane " and the version, with a newline: what --version prints.
std::string versionText();

// A leading "~" or "~user" expanded, made absolute against the working folder, "." and ".."
// resolved without looking at the disk.
std::filesystem::path standardizedFileURL(const std::string& argument);

} // namespace Orvane
