/*
 * Pins the text formats of the receipt database, where a record is one line and most records split
 * into fields at "|". The writers drop repeats and throw on text that would read back as something
 * else, while the readers skip or default what they cannot use. Loading ties the two together: the
 * installed list names the packages, and three lookups by id supply their files, script edits and
 * assigns. The recorder is tested last; it gathers receipts in memory and leaves repeats in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "amigapkg/receipts/PackageReceiptRecorder.hpp"
#include "amigapkg/receipts/ReceiptDB.hpp"

using namespace AmigaPkg;
using testing::HasSubstr;

namespace {

// The last constructor argument is fixed at 0, which is the final field in lines such as
// "b|1.0|3|0".
PackageReceipt receipt(std::string id, std::string version = "1.0", int64_t indexVersion = 3) {
    return PackageReceipt(std::move(id), std::move(version), indexVersion, 0);
}

// Returns an empty string when nothing was thrown. Other exception types pass through and fail the
// test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ReceiptDBError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ReceiptDB, WritersTable) {
    EXPECT_EQ(ReceiptDB::installedContent({}), "");
    // The lines come out sorted by id although "b" was given first. An empty version leaves an
    // empty field, and a negative number keeps its sign.
    EXPECT_EQ(ReceiptDB::installedContent({receipt("b"), receipt("a", "", -2)}), "a||-2|0\nb|1.0|3|0\n");
    // The sort compares bytes, so "F" (0x46) comes before "b" (0x62). The two receipts for "Foo"
    // are both written, in the order given.
    EXPECT_EQ(ReceiptDB::installedContent({receipt("bar"), receipt("Foo"), receipt("Foo", "2")}),
              "Foo|1.0|3|0\nFoo|2|3|0\nbar|1.0|3|0\n");

    EXPECT_EQ(ReceiptDB::filesContent({}), "");
    // Paths that differ only in letter case count as one, also outside ASCII, and the first
    // spelling wins together with its digest: "work:c/foo" is dropped and "ab12" stays. A file
    // without a digest is written as the bare path, one with an empty digest as the path and a
    // "|".
    EXPECT_EQ(ReceiptDB::filesContent({{"Work:C/Foo", "ab12"},
                                       {"work:c/foo", std::nullopt},
                                       {"Work:Größe/Ä.txt", ""},
                                       {"work:GRÖẞE/ä.TXT", "x"},
                                       {"Work:x", std::nullopt}}),
              "Work:C/Foo|ab12\nWork:Größe/Ä.txt|\nWork:x\n");
    // Canonically equal paths are one path.
    EXPECT_EQ(ReceiptDB::filesContent({{"Work:\u00C4", std::nullopt}, {"work:a\u0308", "d"}}),
              "Work:\u00C4\n");

    // An edit is a repeat only when all three fields match without regard to case, so version 47.2
    // gets its own line. The input order is kept; nothing is sorted here.
    EXPECT_EQ(ReceiptDB::editsContent({{"S:User-Startup", "MUI", "47.1"},
                                       {"s:user-startup", "mui", "47.1"},
                                       {"S:User-Startup", "MUI", "47.2"},
                                       {"S:Startup-Sequence", "", ""}}),
              "S:User-Startup|MUI|47.1\nS:User-Startup|MUI|47.2\nS:Startup-Sequence||\n");
    // An assign line is a single field, so "|" is allowed in it.
    EXPECT_EQ(ReceiptDB::assignsContent({"Assign MUI: SYS:MUI", "assign mui: sys:mui", "Path X | Y ADD"}),
              "Assign MUI: SYS:MUI\nPath X | Y ADD\n");
}

TEST(ReceiptDB, FieldsThatWouldReadBackAsOthersAreRefused) {
    struct Case {
        const char* what;
        // Wrapped in a function so that the throw happens inside errorOf and not while the table
        // is being built.
        std::function<void()> write;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"bar in a path",
         [] {
             // The second argument is the package id, used only to name the receipt in the
             // message. The CR row leaves it out and expects "receipt:" with no id.
             ReceiptDB::filesContent({{"Work:a|b", std::nullopt}}, "mui");
         },
         "receipt \"mui\": the path \"Work:a|b\" holds \"|\""},
        {"LF in a path",
         [] {
             // Written as is, this would become two records, "Work:a" and "b".
             ReceiptDB::filesContent({{"Work:a\nb", std::nullopt}}, "mui");
         },
         "holds a line feed"},
        {"CR in a path",
         [] {
             // The readers drop a CR before the line feed, so this path would come back as
             // "Work:a".
             ReceiptDB::filesContent({{"Work:a\r", std::nullopt}});
         },
         "receipt: the path"},
        {"bar in a digest",
         [] {
             // The reader ignores fields after the digest, so "ab|cd" would come back as "ab".
             ReceiptDB::filesContent({{"Work:a", "ab|cd"}}, "mui");
         },
         "the digest of \"Work:a\" \"ab|cd\" holds \"|\""},
        {"bar in a version", [] { ReceiptDB::installedContent({receipt("mui", "1|2")}); },
         "receipt \"mui\": the version \"1|2\" holds \"|\""},
        {"LF in a version", [] { ReceiptDB::installedLine(receipt("mui", "1\n")); }, "the version"},
        {"unsafe id", [] { ReceiptDB::installedLine(receipt("a/b")); },
         "receipt \"a/b\": not a safe package id"},
        {"empty id", [] { ReceiptDB::installedLine(receipt("")); }, "not a safe package id"},
        {"bar in an edit target",
         [] {
             ReceiptDB::editsContent({{"S:a|b", "o", "v"}}, "mui");
         },
         "script edit target"},
        {"CR in an overlay name",
         [] {
             // editsLine writes one record and has to apply the same checks as editsContent.
             ReceiptDB::editsLine({"S:a", "o\r", "v"});
         },
         "overlay name"},
        {"bar in a script version",
         [] {
             ReceiptDB::editsLine({"S:a", "o", "|"});
         },
         "script version"},
        {"LF in an assign line", [] { ReceiptDB::assignsContent({"Assign A: B\nDelete SYS:#?"}, "mui"); },
         "receipt \"mui\": the assign line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected texts are not empty, so a write that goes through without an error fails
        // here too.
        EXPECT_THAT(errorOf(c.write), HasSubstr(c.error));
    }
}

TEST(ReceiptDB, ReadersTable) {
    using R = PackageReceipt;
    struct Case {
        const char* what;
        // A std::string because one row holds zero bytes. That row passes the length 20, ten bytes
        // for each of its two lines, as a plain literal would end at the first zero byte.
        std::string text;
        std::vector<R> receipts;
    };
    const std::string longVersion(1'000'000, 'v');
    // A line needs four fields and a usable id, or it is skipped; further fields are ignored. A
    // number that does not parse reads as 0 and the receipt is kept: "+7" gives 7, but " 7" and "7
    // " give 0. Overflow also gives 0 and is not clamped, as 9223372036854775808, one above the
    // largest int64, shows.
    const std::vector<Case> cases = {
        {"three fields", "a|1|2\n", {}},
        {"empty id", "|1|2|3\n", {}},
        {"five fields", "a|1|2|3|extra\n", {R("a", "1", 2, 3)}},
        {"unreadable integers", "x||abc|\n", {R("x", "", 0, 0)}},
        {"signs", "a|v|+7|-3\n", {R("a", "v", 7, -3)}},
        {"leading space", "a|v| 7|7 \n", {R("a", "v", 0, 0)}},
        {"int64 edges",
         "a|v|9223372036854775807|-9223372036854775808\n",
         {R("a", "v", INT64_MAX, INT64_MIN)}},
        {"twenty digits", "a|v|99999999999999999999|9223372036854775808\n", {R("a", "v", 0, 0)}},
        {"bare signs", "a|v|+|-\n", {R("a", "v", 0, 0)}},
        {"CR LF line ends", "a|1|1|0\r\nb|2|1|0\r\n", {R("a", "1", 1, 0), R("b", "2", 1, 0)}},
        {"bare CR stays in the field", "a|1|1|0\rb|2|1|0\n", {R("a", "1", 1, 0)}}, // "0\rb" reads as 0
        {"empty lines, no final LF", "\n\na|1|1|0\n\n\nb|2|1|0", {R("a", "1", 1, 0), R("b", "2", 1, 0)}},
        {"duplicates kept in file order",
         "b|1|0|0\na|1|0|0\nb|2|0|0\n",
         {R("b", "1", 0, 0), R("a", "1", 0, 0), R("b", "2", 0, 0)}},
        {"unsafe ids skipped", "../x|1|0|0\nWork:y|1|0|0\n.z|1|0|0\nok|1|0|0\n", {R("ok", "1", 0, 0)}},
        {"NUL in id and version",
         std::string("a\0b|1|0|0\nc|v\0w|0|0\n", 20),
         {R("c", std::string("v\0w", 3), 0, 0)}},
        {"invalid UTF-8", "\xC3|1|0|0\nd|\xFF|0|0\n", {R("d", "\xFF", 0, 0)}},
        {"a 1 MB line", "a|" + longVersion + "|1|2\n", {R("a", longVersion, 1, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReceiptDB::parseInstalled(c.text), c.receipts);
    }

    // A line with an empty path is skipped. "LIBS:x|" reads as having no digest, so the writer's
    // distinction between an empty and an absent digest does not survive reading.
    EXPECT_EQ(ReceiptDB::parseFiles("C:Foo|abc\r\n|skipped\nLIBS:x|\nS:y|d|extra\nS:z\r\n"),
              (std::vector<PackageFileRecord>{
                  {"C:Foo", "abc"}, {"LIBS:x", std::nullopt}, {"S:y", "d"}, {"S:z", std::nullopt}}));
    // An edit needs all three fields, though they may be empty: "S:a||" is read and "S:b|o" is
    // skipped.
    EXPECT_EQ(ReceiptDB::parseEdits("S:a||\nS:b|o\r\nS:c|o|v|x\r\n"),
              (std::vector<PackageScriptEdit>{{"S:a", "", ""}, {"S:c", "o", "v"}}));
    // The line is taken whole, "|" included. A line holding only a CR counts as empty.
    EXPECT_EQ(ReceiptDB::parseAssigns("Assign A: B\r\n\r\n\nPath C | D\n"),
              (std::vector<std::string>{"Assign A: B", "Path C | D"}));
}

TEST(ReceiptDB, LayoutPathsAcceptOnlySafeLatin1Ids) {
    EXPECT_EQ(ReceiptDBLayout::installedPath(), "Tools/Orvane/db/installed.txt");
    EXPECT_EQ(ReceiptDBLayout::filesPath("mui"), "Tools/Orvane/db/files/mui.files");
    // The case of the id is kept in the file name.
    EXPECT_EQ(ReceiptDBLayout::editsPath("MUI"), "Tools/Orvane/db/scripts/MUI.edits");
    EXPECT_EQ(ReceiptDBLayout::assignsPath("user-größe"), "Tools/Orvane/db/assigns/user-größe.assigns");
    // A decomposed Latin-1 letter is Latin-1 once composed; the id itself goes in unchanged.
    EXPECT_EQ(ReceiptDBLayout::filesPath("gro\u0308sse"), "Tools/Orvane/db/files/gro\u0308sse.files");

    for (const std::string& id :
         std::vector<std::string>{"", "..", ".x", "a/b", "a\\b", "Work:x", "a|b", "a\nb",
                                  std::string("a\0b", 3), std::string(256, 'x'), "\xC3"}) {
        // PrintToString shows the line feed, the zero byte and the broken UTF-8 in a readable
        // form.
        SCOPED_TRACE(testing::PrintToString(id));
        EXPECT_THAT(errorOf([&] { ReceiptDBLayout::filesPath(id); }),
                    HasSubstr("cannot name a receipt file"));
        EXPECT_THAT(errorOf([&] { ReceiptDBLayout::editsPath(id); }), HasSubstr("package id"));
        EXPECT_THAT(errorOf([&] { ReceiptDBLayout::assignsPath(id); }), HasSubstr("package id"));
    }
    // These are valid UTF-8 but hold characters past U+00FF, the last one in Latin-1, so the
    // message must give that as the reason.
    for (const std::string id : {"user-日本", "x\u0101", "emoji-\U0001F600"}) {
        SCOPED_TRACE(id);
        EXPECT_THAT(errorOf([&] { ReceiptDBLayout::assignsPath(id); }),
                    HasSubstr("package id \"" + id +
                              "\" cannot name a receipt file: the Amiga volume stores names in Latin-1"));
    }
}

TEST(ReceiptDB, LoadsReceiptsAndRoundTrips) {
    std::vector<std::string> calls;
    // The returned lookup outlives this call, so it holds kind by value; calls belongs to the test
    // and is held by reference.
    auto none = [&](const char* kind) {
        return [&calls, kind](const std::string& id) -> std::optional<std::string> {
            calls.push_back(std::string(kind) + ":" + id);
            return std::nullopt;
        };
    };
    const auto empty = ReceiptDB::loadReceipts("b|1|0|0\na|2|0|0\n", none("f"), none("e"), none("a"));
    EXPECT_EQ(empty, (std::vector<PackageReceipt>{receipt("b", "1", 0), receipt("a", "2", 0)}));
    // The order is part of the check: files, edits and assigns for one id before the next id
    // begins.
    EXPECT_EQ(calls, (std::vector<std::string>{"f:b", "e:b", "a:b", "f:a", "e:a", "a:a"}));

    PackageReceipt mui = receipt("mui", "3.8", 42);
    // The second path differs from the first only in case, so the writer drops it along with its
    // digest "b".
    mui.files = {{"SYS:Libs/muimaster.library", std::string(64, 'a')},
                 {"sys:libs/MUIMASTER.library", "b"},
                 {"SYS:MUI/Ä.txt", ""},
                 {"SYS:MUI/x", std::nullopt}};
    mui.scriptEdits = {{"S:User-Startup", "MUI", "47"}, {"S:USER-STARTUP", "mui", "47"}};
    mui.assigns = {"Assign MUI: SYS:MUI", "ASSIGN MUI: SYS:MUI", "Path X|Y"};
    PackageReceipt tool = receipt("a-tool", "-", 0);
    const std::string installed = ReceiptDB::installedContent({mui, tool});
    // Builds a lookup that answers for "mui" with the writer's text and has nothing for other ids,
    // so "a-tool" must load with empty lists.
    auto section = [&](auto content) {
        return [&, content](const std::string& id) -> std::optional<std::string> {
            if (id == "mui")
                return content(mui);
            return std::nullopt;
        };
    };
    const auto back = ReceiptDB::loadReceipts(
        installed, section([](const PackageReceipt& r) { return ReceiptDB::filesContent(r.files); }),
        section([](const PackageReceipt& r) { return ReceiptDB::editsContent(r.scriptEdits); }),
        section([](const PackageReceipt& r) { return ReceiptDB::assignsContent(r.assigns); }));
    // Differs from mui where the trip changes data: the repeats are gone and the empty digest has
    // become an absent one.
    PackageReceipt expectedMui = receipt("mui", "3.8", 42);
    expectedMui.files = {{"SYS:Libs/muimaster.library", std::string(64, 'a')},
                         {"SYS:MUI/Ä.txt", std::nullopt},
                         {"SYS:MUI/x", std::nullopt}};
    expectedMui.scriptEdits = {{"S:User-Startup", "MUI", "47"}};
    expectedMui.assigns = {"Assign MUI: SYS:MUI", "Path X|Y"};
    // The tool comes first because the installed text is sorted by id, and loading keeps the order
    // of that text.
    EXPECT_EQ(back, (std::vector<PackageReceipt>{tool, expectedMui}));
}

TEST(PackageReceiptRecorder, RecordsPerIdInFirstRecordedOrder) {
    PackageReceiptRecorder recorder;
    EXPECT_TRUE(recorder.receipts().empty());
    EXPECT_EQ(recorder.receipt("x"), std::nullopt);
    // An empty file list does not create a receipt.
    recorder.recordFiles("new", {});
    EXPECT_TRUE(recorder.receipts().empty());

    recorder.recordFile("b", "SYS:C/b", "d1");
    recorder.recordFile("a", "SYS:C/a");
    recorder.recordFile("b", "SYS:C/b", "d1");
    // Ids are compared with case here, so "B" gets a receipt separate from "b".
    recorder.recordFiles("B", {{"SYS:C/B", std::nullopt}});
    recorder.recordScriptEdit("a", "S:User-Startup", "A", "47");
    recorder.recordAssign("a", "Assign A: SYS:A");
    recorder.recordAssign("a", "Assign A: SYS:A");

    const auto receipts = recorder.receipts();
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_EQ(receipts[0].id, "b");
    EXPECT_EQ(receipts[1].id, "a");
    EXPECT_EQ(receipts[2].id, "B");
    EXPECT_EQ(receipts[0].files,
              (std::vector<PackageFileRecord>{{"SYS:C/b", "d1"}, {"SYS:C/b", "d1"}})); // duplicates held
    // A receipt made by recording alone has "-" as its version and 0 as its index version until
    // begin supplies one.
    EXPECT_EQ(receipts[1].version, "-");
    EXPECT_EQ(receipts[1].indexVersion, 0);
    EXPECT_EQ(receipts[1].assigns.size(), 2u);
    EXPECT_EQ(receipts[1].scriptEdits, (std::vector<PackageScriptEdit>{{"S:User-Startup", "A", "47"}}));

    // begin replaces the "-" with the first version it is given. A later version, or none, leaves
    // it alone, so "1.3" has no effect.
    EXPECT_EQ(recorder.begin("a", "1.2").version, "1.2");
    EXPECT_EQ(recorder.begin("a", "1.3").version, "1.2");
    EXPECT_EQ(recorder.begin("a").version, "1.2");
    EXPECT_EQ(recorder.receipt("a")->version, "1.2");
    // With an id not seen before, begin creates the receipt itself and adds it at the end.
    EXPECT_EQ(recorder.begin("c").version, "-");
    EXPECT_EQ(recorder.receipts().back().id, "c");
    EXPECT_EQ(recorder.receipt("A"), std::nullopt);
}
