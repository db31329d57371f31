/*
 * Checks the browser's value types and its name and path rules by calling them directly, with no
 * model, window or open volume. Larger sets of cases are tables of input and expected result
 * walked by one loop, so a new case is one more row. The tests share no state; those that depend
 * on links or canonical paths build real ones in a temporary directory.
 */
#include <gtest/gtest.h>

#include "Orvane/core/browser/AmigaProtectionBits.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

// The low four bits are inverted: a set bit takes the right away, so 0 shows "rwed" and 0xFF shows
// "hspa" with the rest dashed. Bits above the low eight do not show.
TEST(BrowserCoreValues, ProtectionBitsReadAndChangeTheLowEightBits) {
    using Flag = AmigaProtectionBits::Flag;
    const struct {
        uint32_t raw;
        const char* shown;
    } shown[] = {
        {0, "----rwed"}, {0xFF, "hspa----"}, {0x10, "---arwed"}, {0x100, "----rwed"}, {0x8F, "h-------"}};
    for (const auto& c : shown)
        EXPECT_EQ(AmigaProtectionBits{c.raw}.displayString(), c.shown) << c.raw;

    // Enabling a right in the low four clears its bit, so 0x1FF with deletable on becomes 0x1FE.
    // Enabling one of the upper flags sets its bit, so 0x100 with script on becomes 0x140. Bit
    // 0x100 survives both.
    const struct {
        uint32_t before;
        Flag flag;
        bool enabled;
        uint32_t after;
    } changes[] = {{0, Flag::readable, false, 0x08},      {0x08, Flag::readable, true, 0},
                   {0, Flag::hidden, true, 0x80},         {0x80, Flag::hidden, true, 0x80},
                   {0x1FF, Flag::deletable, true, 0x1FE}, {0x100, Flag::script, true, 0x140}};
    for (const auto& c : changes) {
        AmigaProtectionBits bits{c.before};
        bits.setEnabled(c.flag, c.enabled);
        EXPECT_EQ(bits.raw, c.after) << c.before;
        EXPECT_EQ(bits.isEnabled(c.flag), c.enabled);
    }
    EXPECT_EQ(AmigaProtectionBits::label(Flag::executable), "Executable");
}

// One file must give one key however it is reached. Image and Adf share the "file:" prefix, so
// they agree on the same file, while an archive's key comes from its second field and ignores the
// path.
TEST(BrowserCoreValues, IdentityKeysNameTheFileNotThePath) {
    TempDir dir;
    fs::create_directories(dir / "images");
    OrvaneTesting::writeText(dir / "images" / "disk.hdf", "x");
    fs::create_symlink(dir / "images" / "disk.hdf", dir / "link.hdf");
    // The expected path is canonical too, because the temporary directory may itself be reached
    // through a link.
    const fs::path real = fs::canonical(dir / "images" / "disk.hdf");
    using D = BrowserSourceDescriptor;
    const struct {
        D descriptor;
        std::string key;
    } cases[] = {
        {D{D::Image{dir / "images" / ".." / "images" / "disk.hdf"}}, "file:" + real.string()},
        {D{D::Image{dir / "link.hdf"}}, "file:" + real.string()},
        {D{D::Adf{dir / "link.hdf"}}, "file:" + real.string()},
        {D{D::HostFolder{dir / "images" / "disk.hdf"}}, "host:" + real.string()},
        {D{D::PhysicalDevice{"sdb", "Card (sdb)"}}, "device:sdb"},
        {D{D::LhaArchive{"/a.lha", "K|DH0|Games.lha", "Games.lha", true}}, "lha:K|DH0|Games.lha"},
        {D{D::LhaArchive{"/elsewhere/b.lha", "K|DH0|Games.lha", "Games.lha", true}}, "lha:K|DH0|Games.lha"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.descriptor.identityKey(), c.key) << c.descriptor.displayName();
    EXPECT_EQ((D{D::PhysicalDevice{"sdb", "Card (sdb)"}}).displayName(), "Card (sdb)");
    EXPECT_EQ((D{D::Image{dir / "link.hdf"}}).displayName(), "link.hdf");
    // The trailing slash would leave an empty file name, so the last real component has to be
    // used.
    EXPECT_EQ((D{D::HostFolder{"/home/amy/Work/"}}).displayName(), "Work");
}

TEST(BrowserCoreValues, ErrorsDescribeThemselvesForTheUser) {
    EXPECT_STREQ(BrowserError::nameTaken("Foo").what(), "An item named “Foo” already exists here.");
    EXPECT_STREQ(BrowserError::unsupportedPartition("DOS\\4").what(),
                 "Partition type DOS\\4 is not supported for browsing.");
    EXPECT_STREQ(BrowserError::notMounted().what(), "No volume is mounted in this pane.");
    EXPECT_STREQ(BrowserError::readOnly().what(), "This volume is opened read-only.");
    EXPECT_EQ(BrowserError::readOnly().kind(), BrowserError::Kind::readOnly);
}

// An absent value differs from an empty or zero one: no comment is not "", and no protection is
// not 0.
TEST(BrowserCoreValues, ValuesCompareEveryField) {
    BrowserEntry a{"ReadMe", false, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    BrowserEntry b = a;
    b.comment = "";
    EXPECT_NE(a, b);
    b = a;
    b.protection = 0;
    EXPECT_NE(a, b);
    EXPECT_NE(BrowserPartition::Kind(BrowserPartition::Fat32{0}),
              BrowserPartition::Kind(BrowserPartition::Fat32{1}));
    EXPECT_NE(BrowserPartition::Kind(BrowserPartition::Unsupported{1}),
              BrowserPartition::Kind(BrowserPartition::Unsupported{2}));
    EXPECT_EQ(BrowserPartition::Kind(BrowserPartition::Unsupported{2}),
              BrowserPartition::Kind(BrowserPartition::Unsupported{2}));
}

// Only the exact names "." and ".." are refused for their dots; "..." and "x..y" pass.
TEST(BrowserCoreValues, OnlyPlainNamesPass) {
    for (const std::string good : {"a", "Read Me.txt", "...", ".info", "x..y"})
        EXPECT_TRUE(isPlainName(good)) << good;
    for (const std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                  std::string("/"), std::string("a\0b", 3)})
        EXPECT_FALSE(isPlainName(bad)) << bad;
    EXPECT_NO_THROW(requirePlainPath("S/Startup-Sequence"));
    // The empty path stands for the root and is allowed, although an empty name is not. Elsewhere
    // an empty component fails, as in "a//b", "a/" and "/abs".
    EXPECT_NO_THROW(requirePlainPath(""));
    for (const std::string bad : {"../x", "/abs", "a//b", "a/", "a/./b"}) {
        try {
            requirePlainPath(bad);
            // Reached only if nothing was thrown. The explicit try lets the error's kind be
            // checked as well as its type.
            ADD_FAILURE() << bad;
        } catch (const BrowserError& e) {
            EXPECT_EQ(e.kind(), BrowserError::Kind::invalidName) << bad;
        }
    }
}

// The last argument says whether the path is for writing. Reading may follow a link, writing may
// not, and ".." is refused as a name with a BrowserError, not as a file system error.
TEST(BrowserCoreValues, HostPathsGoThroughNoLinkWhenWriting) {
    TempDir dir;
    fs::create_directories(dir / "root" / "real");
    fs::create_directories(dir / "outside");
    fs::create_symlink(dir / "outside", dir / "root" / "escape");
    EXPECT_EQ(hostPathBelow(dir / "root", "real/file", true), dir / "root" / "real" / "file");
    EXPECT_EQ(hostPathBelow(dir / "root", "escape/file", false), dir / "root" / "escape" / "file");
    EXPECT_THROW(hostPathBelow(dir / "root", "escape/file", true), fs::filesystem_error);
    EXPECT_THROW(hostPathBelow(dir / "root", "real/../../outside", true), BrowserError);
}
