/*
 * Pins down how a command line is turned into a launch mode, a build invocation or an error, and
 * how the usage text is laid out. A helper flattens each result of parseCommandLine, returned or
 * thrown, into one string, so a table can compare very different endings. The other two tests read
 * the invocation's fields and the usage text directly. Nothing is built here and the paths need
 * not exist.
 */
#include "Orvane/core/commandline/CommandLine.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/ScopedEnvironment.hpp"

using namespace Orvane;
namespace fs = std::filesystem;

namespace {

// "windowed", "help", "version", "error:<message>" or "build:<profile>|<output>".
std::string outcome(std::vector<std::string> args) {
    // The parser expects the program's own path first, so the cases can list just what a user
    // types after it.
    args.insert(args.begin(), "/opt/orvane/bin/Orvane");
    try {
        const auto invocation = parseCommandLine(args);
        if (!invocation)
            return "windowed";
        return "build:" + invocation->profileURL.string() + "|" +
               (invocation->outputURL ? invocation->outputURL->string() : "");
    } catch (const CLIParseError& error) {
        // Help and version requests arrive as the same exception type as real mistakes, so the
        // kind has to be looked at before the message is taken for an error.
        if (error.kind() == CLIParseError::Kind::helpRequested)
            return "help";
        if (error.kind() == CLIParseError::Kind::versionRequested)
            return "version";
        return "error:" + std::string(error.what());
    }
}

} // namespace

TEST(CliParse, LaunchModesAndUsageErrors) {
    // Relative paths are expected to come back absolute, so the expectations are built from the
    // folder the test runs in.
    const std::string here = fs::current_path().string();
    // Arguments are read left to right and the first stop wins: "-h --bogus" is help, "--bogus
    // --help" an error. An option that needs a value takes the next word even if it starts with
    // dashes, so "--output --version" names a file. A stray word is tolerated before "--profile"
    // but refused after it.
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{}, "windowed"},
        {{"-psn_0_12345", "-NSDocumentRevisionsDebugMode", "YES"}, "windowed"},
        {{"--output", "/x.img"}, "error:`--build-profile <path>` is required for command-line builds."},
        {{"--profile", "/p.json", "--output"}, "error:Missing value for --output."},
        {{"--profile", "/p.json", "word"}, "error:Unexpected argument: word"},
        {{"word", "--profile", "/p.json"}, "build:/p.json|"},
        {{"--profile", "/a.json", "--profile", "/b.json"}, "build:/b.json|"},
        {{"--profile", "/p.json", "--bogus"}, "error:Unknown option: --bogus"},
        {{"--profile", "/p.json", "-x"}, "error:Unexpected argument: -x"},
        {{"--profile", "/p.json", "-h"}, "help"},
        {{"--bogus", "--help"}, "error:Unknown option: --bogus"},
        {{"-h", "--bogus"}, "help"},
        {{"--version"}, "version"},
        {{"--profile", "/p.json", "--version"}, "version"},
        {{"--output", "--version", "--profile", "/p.json"}, "build:/p.json|" + here + "/--version"},
        {{"--profile", "--help"}, "build:" + here + "/--help|"},
        {{"--build-profile", "/p.json", "--output", "--help"}, "build:/p.json|" + here + "/--help"},
        {{"--build-profile", "/a/./b/../p.json"}, "build:/a/p.json|"},
        {{"--build-profile", "rel/p.json"}, "build:" + here + "/rel/p.json|"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(outcome(c.args), c.expected) << joined;
    }
}

TEST(CliParse, TildeIsTheHomeFolderAndEveryOverrideIsKept) {
    const std::string home = "/home/amiga";
    // Must be in place before the parse, which expands "~" from HOME.
    const OrvaneTesting::ScopedEnvironment homeFolder("HOME", home);
    const auto invocation =
        parseCommandLine({"Orvane", "--adf-dir", "/adf", "--kickstart", "~/k.rom", "--assets", "~",
                          "--install-media", "/cd.iso", "--build-profile", "~/p.json", "--card", "dev/sdb"});
    ASSERT_TRUE(invocation);
    EXPECT_EQ(invocation->profileURL, fs::path(home) / "p.json");
    EXPECT_EQ(invocation->kickstartURL, fs::path(home) / "k.rom");
    EXPECT_EQ(invocation->assetsRootURL, fs::path(home).lexically_normal());
    EXPECT_EQ(invocation->installMediaURL, fs::path("/cd.iso"));
    EXPECT_EQ(invocation->adfFolderURL, fs::path("/adf"));
    EXPECT_FALSE(invocation->outputURL);
    // Unlike "rel/p.json" in the table above, this relative name is not joined to the current
    // folder.
    EXPECT_EQ(invocation->cardDevice, std::optional<std::string>("dev/sdb")) << "a device is kept as given";
}

TEST(CliParse, UsageTextDescriptionsStartInColumn27) {
    std::istringstream usage(usageText());
    std::string line;
    int options = 0;
    while (std::getline(usage, line)) {
        // With position 0, rfind matches only at the start of the line, making this a prefix test.
        if (line.rfind("  --", 0) != 0)
            continue;
        ++options;
        // Guards the indexing below: column 27 is index 26, so the line needs at least 27
        // characters.
        ASSERT_GT(line.size(), 26u) << line;
        EXPECT_EQ(line[25], ' ') << line;
        EXPECT_NE(line[26], ' ') << line;
    }
    // Also fails if the loop matched no line at all.
    EXPECT_EQ(options, 8);
    EXPECT_NE(usageText().find("  --version "), std::string::npos);
    // The example is typed as on this system: no application bundle of another one.
    EXPECT_NE(usageText().find("\n  Orvane --build-profile ~/Builds/"), std::string::npos) << usageText();
    EXPECT_EQ(usageText().find("/Applications"), std::string::npos);
    EXPECT_EQ(usageText().find(".app/"), std::string::npos);
    EXPECT_EQ(usageText().rfind("Usage:\n  Orvane --build-profile <profile.json> [options]\n\nOptions:\n", 0),
              0u);
    EXPECT_EQ(usageText().back(), '\n');
    // "--build-profile " does not contain this text, so the check shows that the accepted short
    // form "--profile" stays out of the usage.
    EXPECT_EQ(usageText().find("--profile "), std::string::npos);
    // A script can tell a build without some of what was chosen from a complete one.
    EXPECT_NE(usageText().find("\nExit status:\n  0  built, with everything that was chosen\n"),
              std::string::npos);
    EXPECT_NE(usageText().find("\n  3  built, but without some of what was chosen"), std::string::npos);
}
