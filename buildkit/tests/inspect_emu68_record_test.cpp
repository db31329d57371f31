/*
 * Checks that an Emu68Record survives being written as key=value lines and read back, then runs
 * edited texts through parseFields, which yields no record at all when a required value is missing
 * or unknown.
 */
#include "buildkit/inspect/Emu68Record.hpp"

#include <gtest/gtest.h>

using namespace BuildKit;

TEST(InspectEmu68, RecordTextRoundTripsAndParsingIsStrictOnValues) {
    const Emu68Record plain{"v1.0.5", Emu68Channel::stable, PiStormBoard::pistorm16, Emu68Format::v1,
                            std::nullopt};
    EXPECT_EQ(plain.text(), "tag=v1.0.5\nchannel=stable\nboard=pistorm16\nformat=v1\n");
    EXPECT_EQ(Emu68Record::parseFields(plain.text()), plain);
    // The videocore line is written only when videoCore holds a value, so the two texts differ by
    // that line alone.
    Emu68Record withCore = plain;
    withCore.videoCore = "1.5";
    EXPECT_EQ(withCore.text(), "tag=v1.0.5\nchannel=stable\nboard=pistorm16\nformat=v1\nvideocore=1.5\n");
    EXPECT_EQ(Emu68Record::parse(withCore.text()), withCore);

    const std::string base = "tag=v1.1\nboard=classic\nformat=v2\n";
    const Emu68Record v11{"v1.1", Emu68Channel::prerelease, PiStormBoard::classic, Emu68Format::v2,
                          std::nullopt};
    // Keys ignore case but values do not, so Prerelease fails. A key followed by a space is not
    // recognised: "channel =prerelease" yields nothing, and the spaced tag row passes because base
    // brings its own tag. The last of two channels wins, and an empty videocore stays an empty
    // string instead of nullopt.
    const std::vector<std::pair<std::string, std::optional<Emu68Record>>> cases{
        {base + "channel=prerelease\n", v11},
        {"TAG=v1.1\r\nChannel=prerelease\r\nBOARD=classic\r\nformat=v2\r\n", v11},
        {"tag=v1.1\u2028channel=prerelease\u0085board=classic\x0b"
         "format=v2",
         v11},
        {"  # comment\ntag = v1.1\n" + base + "channel=prerelease # the channel\n", v11},
        {base + "channel=#prerelease\n", v11},
        {base + "channel=Prerelease\n", std::nullopt},
        {base, std::nullopt},
        {"tag=\nboard=classic\nformat=v2\nchannel=stable\n", std::nullopt},
        {base + "channel =prerelease\n", std::nullopt},
        {base + "channel=stable\nchannel=prerelease\nvideocore=\n",
         Emu68Record{"v1.1", Emu68Channel::prerelease, PiStormBoard::classic, Emu68Format::v2, ""}},
        {"garbage \xff\xfe without keys", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Emu68Record::parseFields(text), expected) << text;
    EXPECT_EQ(rawValue(Emu68Channel::prerelease), "prerelease");
    EXPECT_EQ(fromRawValue<Emu68Format>("v2"), Emu68Format::v2);
    EXPECT_EQ(fromRawValue<Emu68Format>("V2"), std::nullopt);
}
