/*
 * Masters small CD images, damages some of them byte by byte, runs ISOStaging::stageOS39CD on each
 * and compares the staged folder and the log with what is expected. Bad names and records are
 * patched into the finished image by overwriting bytes in place, so all offsets stay valid.
 * Patching therefore comes after makeIso and before staging opens the file. For intact images
 * xorriso extracts the same CD and serves as an independent reference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/nativecore/ISOStaging.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;
using NativeCoreTestSupport::nativeErrorOf;

namespace {

// workbench.library is in both trees with different text, so its content tells which tree was
// copied last; only35.library is in 3.5 alone and must survive the overlay. Reboot and Locale lie
// outside both Workbench trees and arrive by steps of their own.
const std::map<std::string, std::string> cd39Tree = {
    {"OS-Version3.9/Workbench3.5/C/Dir", "3.5 dir"},
    {"OS-Version3.9/Workbench3.5/Libs/workbench.library", "3.5 workbench"},
    {"OS-Version3.9/Workbench3.5/Libs/only35.library", "3.5 only"},
    {"OS-Version3.9/Workbench3.5/System/Shell", "3.5 shell"},
    {"OS-Version3.9/Workbench3.9/Libs/workbench.library", "3.9 workbench"},
    {"OS-Version3.9/Workbench3.9/Prefs/Env-Archive/Sys/def_drawer.info", "3.9 icon"},
    {"OS-Version3.9/Install-Tools/Reboot", "reboot"},
    {"Locale/Catalogs/deutsch/sys/workbench.catalog", "catalog"},
    {"Locale/Countries/deutschland.country", "country"}};

// `to` names the result itself, not a folder to put it in: Workbench3.5 extracted to `expected`
// puts its contents directly there. The function returns void because ASSERT_EQ leaves by a plain
// return.
void xorrisoExtract(const fs::path& iso, const std::string& cdPath, const fs::path& to) {
    const auto result = runTool(
        {"xorriso", "-osirrox", "on", "-indev", iso.string(), "-extract", cdPath, to.string()}, "xorriso");
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// Points every directory record (of the tree the reader uses) that names `from` at `to` instead,
// keeping `to`'s size when `size` is absent.
void redirectRecords(const fs::path& iso, int64_t fromExtent, int64_t toExtent,
                     std::optional<uint32_t> size) {
    Bytes image = readFile(iso);
    // Directory records start at even offsets and take at least 34 bytes, so steps of two meet
    // each of them without parsing the tree, and the bound keeps the fixed fields inside the
    // image.
    for (size_t at = 0; at + 34 <= image.size(); at += 2) {
        // ISO 9660 stores these numbers twice, little-endian and then big-endian: the extent at 2
        // and 6, the size at 10 and 14. Asking for both copies of the extent makes it unlikely
        // that file data is taken for a record.
        const uint8_t length = image[at];
        if (length < 34 || at + length > image.size() || readLE32(image, at + 2) != uint32_t(fromExtent) ||
            readBE32(image, at + 6) != uint32_t(fromExtent))
            continue;
        writeLE32(image, uint32_t(toExtent), at + 2);
        writeBE32(image, uint32_t(toExtent), at + 6);
        if (size) {
            writeLE32(image, *size, at + 10);
            writeBE32(image, *size, at + 14);
        }
    }
    writeFile(iso, image);
}

// Renames Joliet records in place: every UCS-2 occurrence of `from` becomes `to` (same length).
void renameJolietNames(const fs::path& iso, const std::string& from, const std::string& to) {
    Bytes image = readFile(iso);
    Bytes needle, replacement;
    // Joliet names are big-endian UCS-2, so "QQ" is 00 51 00 51 here, and the one-byte names of
    // the primary tree (51 51) do not match. Both strings are indexed by the same i, so `to` must
    // be as long as `from`.
    for (size_t i = 0; i < from.size(); ++i) {
        needle.insert(needle.end(), {0, uint8_t(from[i])});
        replacement.insert(replacement.end(), {0, uint8_t(to[i])});
    }
    // std::copy returns the place just after the replacement; searching on from there ends the
    // loop even if `to` contains `from`.
    for (auto it = std::search(image.begin(), image.end(), needle.begin(), needle.end()); it != image.end();
         it = std::search(it, image.end(), needle.begin(), needle.end()))
        it = std::copy(replacement.begin(), replacement.end(), it);
    writeFile(iso, image);
}

} // namespace

TEST(OSStagingCD39Peer, HostileNamesOnTheCDStayInsideSysHost) {
    TempDir dir;
    writeTree(dir / "cd", {{"OS-Version3.9/Workbench3.5/QQ", "dot dot"},
                           {"OS-Version3.9/Workbench3.5/QWQ/QQ", "deeper dot dot"},
                           {"OS-Version3.9/Workbench3.5/C/Dir", "d"}});
    const auto iso = makeIso(dir / "cd", dir / "hostile.iso");
    renameJolietNames(iso, "QQ", "..");
    renameJolietNames(iso, "QWQ", "a/b");
    // The canary stands one level above the staging root, where a ".." taken literally would lead.
    writeText(dir / "stage/canary", "outside sys-host");
    // A link standing where a CD file goes is replaced, not written through.
    fs::create_directories(dir / "stage/sys-host/C");
    fs::create_symlink(dir / "stage/canary", dir / "stage/sys-host/C/Dir");
    Logged logged;
    ISOStaging::stageOS39CD(iso.string(), ConfinedFolder(dir / "stage/sys-host"), false, logged.log());
    // The slash of "a/b" becomes "_", so one folder "a_b" arises and not a "b" inside an "a".
    // C/Dir must show as a file holding "d", no longer as the link.
    EXPECT_EQ(
        listing(dir / "stage/sys-host"),
        (std::map<std::string, std::string>{{"C", "dir"},
                                            {"C/Dir", "file " + sha256Hex(bytesOf("d"))},
                                            {"_.", "file " + sha256Hex(bytesOf("dot dot"))},
                                            {"a_b", "dir"},
                                            {"a_b/_.", "file " + sha256Hex(bytesOf("deeper dot dot"))}}));
    // Read as "." (the reader drops a name's final full stop), it is given a name and said so.
    EXPECT_TRUE(logged.has("==> OS-Version3.9/Workbench3.5/. on the CD has a name this computer's files "
                           "cannot have: extracted as '_.'"))
        << logged.text();
    EXPECT_EQ(readText(dir / "stage/canary"), "outside sys-host");
    EXPECT_EQ(entryNames(dir / "stage"), (std::set<std::string>{"canary", "sys-host"}));
}

// A Joliet name of 94 CJK characters (over 255 bytes in UTF-8) and one holding ESC and BEL are
// staged under the names every extraction gives them, and the log says so, escaped.
TEST(OSStagingCD39Peer, NamesTheHostRefusesAreStagedRenamedAndLogged) {
    TempDir dir;
    const std::string filler(94, 'a'); // with "1.library" the 103 characters Joliet takes
    writeTree(dir / "cd", {{"OS-Version3.9/Workbench3.5/Libs/" + filler + "1.library", "long"},
                           {"OS-Version3.9/Workbench3.5/abcd", "bell"},
                           {"OS-Version3.9/Workbench3.5/C/Dir", "d"}});
    const auto iso = makeIso(dir / "cd", dir / "names.iso", Mastering::xorriso);
    Bytes image = readFile(iso);
    Bytes wide, cjk;
    for (int i = 0; i < 94; ++i) {
        // Each 'a' (00 61) gives way to U+4E2D, also two bytes in the image, so the record keeps
        // its length. In UTF-8 that character takes three bytes, E4 B8 AD.
        wide.insert(wide.end(), {0, 'a'});
        cjk.insert(cjk.end(), {0x4E, 0x2D});
    }
    // Overwrites the first match only; a pattern that is not found is reported as a failure before
    // anything is copied.
    const auto patch = [&image](const Bytes& from, const Bytes& to) {
        const auto at = std::search(image.begin(), image.end(), from.begin(), from.end());
        ASSERT_NE(at, image.end());
        std::copy(to.begin(), to.end(), at);
    };
    patch(wide, cjk);
    // ESC (1B) replaces the "a" and BEL (07) the "d", so the host name is "_bc_", with one "_" for
    // each control character.
    patch(Bytes{0, 'a', 0, 'b', 0, 'c', 0, 'd'}, Bytes{0, 0x1B, 0, 'b', 0, 'c', 0, 0x07});
    writeFile(iso, image);
    std::string longName, kept;
    for (int i = 0; i < 94; ++i)
        longName += "\xe4\xb8\xad";
    // The full name takes 94 × 3 + 9 = 291 bytes. The cut falls in the stem, between whole
    // characters, and spares the extension: 82 × 3 + 8 = 254 fits, 83 would give 257. The "1" goes
    // with the part cut off.
    for (int i = 0; i < 82; ++i) // 246 bytes and ".library": the most that stays within 255
        kept += "\xe4\xb8\xad";

    Logged logged;
    ISOStaging::stageOS39CD(iso.string(), ConfinedFolder(dir / "sys-host"), false, logged.log());
    EXPECT_EQ(listing(dir / "sys-host"),
              (std::map<std::string, std::string>{
                  {"C", "dir"},
                  {"C/Dir", "file " + sha256Hex(bytesOf("d"))},
                  {"Libs", "dir"},
                  {"Libs/" + kept + ".library", "file " + sha256Hex(bytesOf("long"))},
                  {"_bc_", "file " + sha256Hex(bytesOf("bell"))}}));
    EXPECT_TRUE(
        logged.has("==> OS-Version3.9/Workbench3.5/Libs/" + longName +
                   "1.library on the CD has a name this computer's files cannot have: extracted as '" + kept +
                   ".library'"))
        << logged.text();
    EXPECT_TRUE(logged.has("==> OS-Version3.9/Workbench3.5/\\x1bbc\\x07 on the CD has a name this computer's "
                           "files cannot have: extracted as '_bc_'"))
        << logged.text();
}

TEST(OSStagingCD39Peer, LoopingAndOverlongRecordsFailWithoutLeavingSysHost) {
    TempDir dir;
    writeTree(dir / "cd",
              {{"OS-Version3.9/Workbench3.5/Sub/file", "x"}, {"OS-Version3.9/Workbench3.5/C/Dir", "d"}});
    const auto looping = makeIso(dir / "cd", dir / "loop.iso");
    {
        // The reader only looks up extents here and is gone at the closing brace, before staging
        // opens the patched file.
        ISO9660Image image(looping);
        // Sub's record now points at Workbench3.5, its own parent, so going down into Sub would
        // meet Sub again without end.
        redirectRecords(looping, image.entry("OS-Version3.9/Workbench3.5/Sub")->extentLBA,
                        image.entry("OS-Version3.9/Workbench3.5")->extentLBA, std::nullopt);
    }
    Logged logged;
    EXPECT_THROW(
        ISOStaging::stageOS39CD(looping.string(), ConfinedFolder(dir / "stage/sys-host"), true, logged.log()),
        ISO9660Error);

    const auto overlong = makeIso(dir / "cd", dir / "long.iso");
    {
        ISO9660Image image(overlong);
        const auto file = image.entry("OS-Version3.9/Workbench3.5/C/Dir");
        // The extent is redirected to itself, so only the size changes: 0x7FFFFFF0 is 2147483632
        // bytes, far beyond the end of this small image.
        redirectRecords(overlong, file->extentLBA, file->extentLBA, 0x7FFFFFF0u);
    }
    EXPECT_THROW(ISOStaging::stageOS39CD(overlong.string(), ConfinedFolder(dir / "stage/sys-host2"), true,
                                         logged.log()),
                 ISO9660Error);
    // Both roots exist, so these failures come once staging has begun; nothing may stand beside
    // them.
    EXPECT_EQ(entryNames(dir / "stage"), (std::set<std::string>{"sys-host", "sys-host2"}));
}

TEST(OSStagingCD39Peer, StagesWorkbench35OverlaidWith39AsXorrisoExtractsThem) {
    for (const auto tool : {Mastering::genisoimage, Mastering::xorriso}) {
        TempDir dir;
        writeTree(dir / "cd", cd39Tree);
        const auto iso = makeIso(dir / "cd", dir / "os39.iso", tool);
        Logged logged;
        ISOStaging::stageOS39CD(iso.string(), ConfinedFolder(dir / "sys-host"), true, logged.log());

        // The order matters: 3.9 goes over 3.5 in the same folder, so the later workbench.library
        // is the one that stays.
        xorrisoExtract(iso, "/OS-Version3.9/Workbench3.5", dir / "expected");
        xorrisoExtract(iso, "/OS-Version3.9/Workbench3.9", dir / "expected");
        xorrisoExtract(iso, "/OS-Version3.9/Install-Tools/Reboot", dir / "expected/C/Reboot");
        xorrisoExtract(iso, "/Locale", dir / "expected/Locale");
        // xorriso keeps the CD's read-only modes; only names and contents are compared.
        runTool({"chmod", "-R", "u+w", (dir / "expected").string()}, "coreutils");
        EXPECT_EQ(listing(dir / "sys-host"), listing(dir / "expected"));
        EXPECT_EQ(readText(dir / "sys-host/Libs/workbench.library"), "3.9 workbench");
        // The whole list is compared, so a missing, extra or reordered line fails. The Locale line
        // belongs to the `true` passed above; with `false` the CD's Locale drawer is not staged.
        EXPECT_EQ(logged.lines,
                  (std::vector<std::string>{
                      "==> Opening ISO (native ISO9660 reader)",
                      "==> Copying Workbench 3.5 base files to host staging",
                      "==> Overlaying Workbench 3.9 updated files",
                      "==> Installed C:Reboot from the 3.9 CD Install-Tools (enables the first-boot reboot)",
                      "==> Locale fallback: merging ISO root Locale drawer",
                      "==> Workbench version detected: 3.9 (from OS 3.9 CD ISO structure)"}));
    }
}

TEST(OSStagingCD39Peer, OptionalPartsAndCaseVariantsOfExistingFolders) {
    TempDir dir;
    // No Workbench3.9, a Reboot folder, and 3.5 folders in other cases than what sys-host holds.
    writeTree(dir / "cd", {{"OS-Version3.9/Workbench3.5/LIBS/a.library", "a"},
                           {"OS-Version3.9/Workbench3.5/c/Dir", "dir"},
                           {"OS-Version3.9/Install-Tools/Reboot/inner", "a folder named Reboot"},
                           {"Locale/Catalogs/x.catalog", "catalog"}});
    const auto iso = makeIso(dir / "cd", dir / "os39.iso");
    writeTree(dir / "sys-host", {{"Libs/old.library", "kept"}, {"C/Old", "kept"}});
    Logged logged;
    ISOStaging::stageOS39CD(iso.string(), ConfinedFolder(dir / "sys-host"), false, logged.log());
    // Files join the folders that stand, under their present spelling: LIBS/a.library lands in
    // Libs and c/Dir in C. A Reboot that is a folder is not installed as C/Reboot, and gets no log
    // line.
    EXPECT_EQ(listing(dir / "sys-host"),
              (std::map<std::string, std::string>{
                  {"C", "dir"},
                  {"C/Dir", "file " + sha256Hex(Bytes{'d', 'i', 'r'})},
                  {"C/Old", "file " + sha256Hex(Bytes{'k', 'e', 'p', 't'})},
                  {"Libs", "dir"},
                  {"Libs/a.library", "file " + sha256Hex(Bytes{'a'})},
                  {"Libs/old.library", "file " + sha256Hex(Bytes{'k', 'e', 'p', 't'})}}));
    EXPECT_EQ(logged.lines, (std::vector<std::string>{
                                "==> Opening ISO (native ISO9660 reader)",
                                "==> Copying Workbench 3.5 base files to host staging",
                                "==> Workbench version detected: 3.9 (from OS 3.9 CD ISO structure)"}));
}

TEST(OSStagingCD39Peer, RefusesNonISOsAndCDsWithoutTheTree) {
    TempDir dir;
    // ISO 9660 descriptors begin at sector 16, byte 32768 (16 × 2048). With 70000 bytes the file
    // is long enough to hold one and yet has none.
    writeText(dir / "fake.iso", std::string(70000, 'x'));
    writeTree(dir / "cd", {{"OS-Version3.9/Workbench3.9/C/Dir", "no 3.5 tree"}});
    const auto iso = makeIso(dir / "cd", dir / "no35.iso");
    Logged logged;
    auto error = nativeErrorOf([&] {
        ISOStaging::stageOS39CD((dir / "fake.iso").string(), ConfinedFolder(dir / "sys"), true, logged.log());
    });
    EXPECT_TRUE(error.detail().starts_with("ISO open failed for " + (dir / "fake.iso").string() + ": "));
    error = nativeErrorOf(
        [&] { ISOStaging::stageOS39CD(iso.string(), ConfinedFolder(dir / "sys"), true, logged.log()); });
    EXPECT_EQ(error.detail(), "ISO is not an OS 3.9 CD (missing OS-Version3.9/Workbench3.5)");
    // Both refusals come before the root folder is made, unlike the failures on damaged records,
    // which leave theirs behind.
    EXPECT_FALSE(fs::exists(dir / "sys"));
}
