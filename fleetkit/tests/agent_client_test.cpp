/*
 * Exercises the client against a fake agent in the same process, checking both what calls return
 * and the exact bytes or command lines the agent received. Most tests build an agent, script its
 * answers, obtain a client through clientOf and compare errors as text through wireErrorOf. The
 * AgentFrame tests go below the operations and feed broken, cut or late replies. The last test
 * needs no agent, as it parses listing text directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/HangLimit.hpp"
#include "testing/TempFiles.hpp"

#include <fstream>

using namespace FleetKit;
using namespace FleetKitTests;
using OrvaneTesting::FakeAgent;
using ::testing::ElementsAre;

namespace {

// Builds a reply by hand: four bytes of magic, status, padding, two zero bytes, a big-endian
// length and the payload. The header is 12 bytes, so "abc" gives 15 in all, with 0, 0, 0, 3 at
// index 8 to 11. A `pad` other than 0 makes the header invalid on purpose.
DiskKit::Bytes frameBytes(uint8_t status, const std::string& payload, uint8_t pad = 0) {
    DiskKit::Bytes out{'A', 'M', 'I', '0', status, pad, 0, 0};
    const uint32_t n = uint32_t(payload.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace

TEST(AmigaClient, RunsEachOperationAgainstTheAgent) {
    FakeAgent agent;
    agent.addFile("SYS:S/Startup-Sequence", bytesOf("C:SetPatch\n"));
    agent.addDirectory("SYS:C");
    agent.addFile("SYS:readme", bytesOf("0123456789"));
    agent.addFile("SYS:Apple", bytesOf("a"));
    agent.setArexxAnswer({5, "result"});
    agent.setHash(0xCAFEBABE);
    const AmigaClient client = clientOf(agent);

    const auto listed = client.listDir("SYS:");
    // Three files and one directory were added, yet S is listed as well: it exists because a file
    // was put inside it.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_TRUE(listed[0].isDir); // directories first, then by lower-cased name
    EXPECT_EQ(listed[0].name, "C");
    EXPECT_EQ(listed[1].name, "S");
    EXPECT_EQ(listed[2].name, "Apple");
    EXPECT_EQ(listed[3].name, "readme");
    EXPECT_EQ(listed[3].size, 10);

    // The path is asked for in lower case and still finds the file, as Amiga file names ignore
    // case.
    EXPECT_EQ(client.getFile("sys:s/startup-sequence", 10), bytesOf("C:SetPatch\n"));
    EXPECT_EQ(client.getRange("SYS:readme", 3, 4, 10), bytesOf("3456"));
    const auto ran = client.exec("List SYS:readme LFORMAT=%N", 15);
    EXPECT_EQ(ran.rc, 0);
    EXPECT_EQ(ran.output, "readme\n");
    const auto rexx = client.arexx("say 1", 5);
    EXPECT_EQ(rexx.rc, 5);
    EXPECT_EQ(rexx.output, "result");
    EXPECT_EQ(client.regionHash(), 0xCAFEBABEu);
    EXPECT_EQ(client.info().at("cpu"), "68030");
    EXPECT_EQ(client.uiClick("OK", "Work", true), "ok");

    const auto requests = agent.requests();
    // at(0) throws when no such request arrived, which fails the test instead of reading past the
    // end.
    const auto exec = agent.requests(uint8_t(AgentProtocol::Opcode::exec)).at(0);
    EXPECT_EQ(exec.payload[0], 0);
    EXPECT_EQ(exec.payload[1], 15); // the deadline, big-endian
    // Offset 3 and length 4 as 32-bit big-endian numbers, then the path without a length or
    // terminator.
    EXPECT_EQ(agent.requests(uint8_t(AgentProtocol::Opcode::range)).at(0).payload,
              (DiskKit::Bytes{0, 0, 0, 3, 0, 0, 0, 4, 'S', 'Y', 'S', ':', 'r', 'e', 'a', 'd', 'm', 'e'}));
    // The wire order differs from the argument order: the window "Work" goes before the gadget
    // "OK", and the final true turns the click into a dclick.
    EXPECT_EQ(agent.requests(uint8_t(AgentProtocol::Opcode::uiClick)).at(0).text(), "dclick\tWork\tOK");
    for (const auto& request : requests) {
        EXPECT_TRUE(request.tls) << int(request.opcode); // the agent speaks TLS, so the client does
        EXPECT_FALSE(request.token.has_value());
    }
}

TEST(AmigaClient, SendsInputEventsAsTheAgentReadsThem) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    // Both coordinates lie outside 16 bits: -4 is sent as 0, and 70000 as 65535, the bytes FF FF.
    client.click(-4, 70000, 1, 2);
    client.type("a\u00e9\u0122b"); // U+0122 has no Latin-1 byte: dropped
    client.type("\u0122");         // nothing left: no request
    client.pressKey(0x44, 0x0102);
    const auto inputs = agent.requests(uint8_t(AgentProtocol::Opcode::input));
    // Four calls and four requests, but not one each: the second type sends none, while pressKey
    // sends two.
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0].payload, (DiskKit::Bytes{5, 0, 0, 0xFF, 0xFF, 1, 2}));
    EXPECT_EQ(inputs[1].payload, (DiskKit::Bytes{4, 'a', 0xE9, 'b'}));
    // The third byte is 1 for key down and 0 for key up, in that order. The qualifier 0x0102
    // follows as the bytes 1 and 2.
    EXPECT_EQ(inputs[2].payload, (DiskKit::Bytes{3, 0x44, 1, 1, 2}));
    EXPECT_EQ(inputs[3].payload, (DiskKit::Bytes{3, 0x44, 0, 1, 2}));
    EXPECT_EQ(amigaRawkeys().size(), 22u);
    EXPECT_EQ(amigaRawkeys().at("space"), 0x40);
}

TEST(AmigaClient, RefusesTextOutsideLatin1BeforeSending) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    // U+010A cut to 8 bits would be a line feed: a second command.
    EXPECT_THAT(wireErrorOf([&] { client.exec("Echo a\u010ADelete SYS:#? ALL", 10); }),
                ::testing::StartsWith("refused(not sent: "));
    EXPECT_THAT(wireErrorOf([&] { client.listDir("SYS:\u0122"); }),
                ::testing::StartsWith("refused(not sent: "));
    // An error alone could also come from the agent; the empty list shows that both calls were
    // refused before anything was sent. It has to be checked before the getFile below, which does
    // send a request.
    EXPECT_TRUE(agent.requests().empty());
    // A decomposed é is composed first and goes as one byte.
    agent.addFile("RAM:caf\u00e9", bytesOf("x"));
    EXPECT_EQ(client.getFile("RAM:cafe\u0301", 5), bytesOf("x"));
}

TEST(AmigaClient, ReadsReplyTextThatIsNotUtf8AsLatin1) {
    FakeAgent agent;
    // E9 opens a three-byte sequence in UTF-8, but nothing follows it, so the text is invalid
    // there and falls back to Latin-1. The caller gets the é as UTF-8.
    agent.scriptExec("Echo", {0, std::string("caf\xE9")});
    EXPECT_EQ(clientOf(agent).exec("Echo", 5).output, "caf\u00e9");
}

TEST(AmigaClient, SendsTheTokenAsItsOwnFrame) {
    FakeAgent agent({.token = "s3cret"});
    EXPECT_EQ(wireErrorOf([&] { clientOf(agent).regionHash(); }), "authRequired");
    EXPECT_EQ(wireErrorOf([&] { clientOf(agent, "wrong").regionHash(); }), "authRequired");
    // No hash was set in this test, so 0x1234 is the fake agent's own default.
    EXPECT_EQ(clientOf(agent, "s3cret").regionHash(), 0x1234u);
    const auto hashes = agent.requests(uint8_t(AgentProtocol::Opcode::hash));
    // Three clients asked, and two requests are recorded: the one without a token at index 0 and
    // the one with the right token at index 1.
    ASSERT_EQ(hashes.size(), 2u); // the wrong token ends the connection before the request
    EXPECT_FALSE(hashes[0].token.has_value());
    EXPECT_EQ(hashes[1].token, "s3cret");
    EXPECT_STREQ(AmigaWireError::authRequired().what(), "agent wants a token (AUTH_REQUIRED)");
}

TEST(AmigaClient, UploadsLargeDataInPartsJoinedOnTheAmiga) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    // With parts of 1000 bytes this makes 1000, 1000 and 500. The pattern repeats after 256 bytes,
    // which does not divide 1000, so the parts begin with 0, 24 and 48, and a wrong join order
    // would show.
    DiskKit::Bytes data(2500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31);
    std::vector<double> progress;
    client.sendFile("Work:Big File", data, 1000, [&](double f) { progress.push_back(f); });
    EXPECT_EQ(agent.file("Work:Big File"), data);
    // Four steps for three parts: the join counts as the last one.
    EXPECT_THAT(progress, ElementsAre(0.25, 0.5, 0.75, 1.0));
    // The names are quoted because of the space in them. The parts are deleted only after the join
    // has read them.
    EXPECT_THAT(
        agent.execLines(),
        ElementsAre(
            "Join \"Work:Big File.ap0\" \"Work:Big File.ap1\" \"Work:Big File.ap2\" AS \"Work:Big File\"",
            "Delete \"Work:Big File.ap0\" \"Work:Big File.ap1\" \"Work:Big File.ap2\" QUIET"));
    EXPECT_FALSE(agent.file("Work:Big File.ap0").has_value());

    progress.clear();
    // 2500 bytes fit in one part of 4096, so the data goes straight to its final name, with a
    // single progress step and no join.
    client.sendFile("Work:small", data, 4096, [&](double f) { progress.push_back(f); });
    EXPECT_EQ(agent.file("Work:small"), data);
    EXPECT_THAT(progress, ElementsAre(1.0));
    // The write frame: path length, path, data.
    const auto write = agent.requests(uint8_t(AgentProtocol::Opcode::write)).back();
    // The length takes two bytes, big-endian. "Work:small" has 10 characters, so the path fills
    // index 2 to 11 and the data starts at 12.
    EXPECT_EQ(write.payload[0], 0);
    EXPECT_EQ(write.payload[1], 10);
    EXPECT_EQ(std::string(write.payload.begin() + 2, write.payload.begin() + 12), "Work:small");
}

TEST(AmigaClient, ReportsAFailedJoinAndRefusesUnquotableNames) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    // 20 bytes in parts of 10 make two parts, and the scripted answer fails exactly the command
    // that joins them. Both the return code and the output must appear in the error.
    agent.scriptExec("Join \"RAM:x.ap0\" \"RAM:x.ap1\" AS \"RAM:x\"", {20, "Join: disk full"});
    EXPECT_EQ(wireErrorOf([&] { client.sendFile("RAM:x", DiskKit::Bytes(20), 10); }),
              "refused(Join failed (rc 20): Join: disk full)");
    EXPECT_EQ(agent.execLines().back(), "Delete \"RAM:x.ap0\" \"RAM:x.ap1\" QUIET"); // parts cleaned up still

    // Drops the requests of the upload above, so that the empty list after the loop speaks for the
    // refused names alone.
    agent.clearRequests();
    // A quote would end the quoted name, * is the AmigaDOS escape character inside quotes, and a
    // line feed would end the command. U+0085 does fit in Latin-1, so the check on characters
    // outside that set would not catch it.
    for (const std::string name : {"RAM:a\"b", "RAM:a*b", "RAM:a\nb", "RAM:a\u0085b"}) {
        EXPECT_THAT(wireErrorOf([&] { client.sendFile(name, DiskKit::Bytes(20), 10); }),
                    ::testing::StartsWith("refused(not sent: "))
            << name;
    }
    EXPECT_TRUE(agent.requests().empty());
    agent.failWritesAfter(1);
    // The upload needs two writes and the failure comes before any join, so the agent's own text
    // arrives without the "Join failed" prefix.
    EXPECT_EQ(wireErrorOf([&] { client.sendFile("RAM:y", DiskKit::Bytes(20), 10); }), "refused(disk full)");
}

TEST(AmigaClient, InstallsAmiVNCWithBundra) {
    // `scripts` holds the answers the agent is given for certain command lines, and execCount the
    // number of lines it must have received by the end.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, FakeAgent::ExecAnswer>> scripts;
        bool ok;
        std::string message;
        size_t execCount;
    };
    // This listing decides the second case: the installer returns 5, but the program's name comes
    // back, so the result still counts as installed.
    const std::string list = "List SYS:Programs/AmiVNC/AmiVNC.020 LFORMAT=%N";
    // The count separates the two ways to reach the installer. Where the plain command is
    // scripted, 3 lines are sent; where it is not, the client goes on to the BUNDRA: assign and
    // the total is 6, whether or not that one answers.
    const std::vector<Case> cases{
        {"installed", {{"bundra install amivnc", {0, "done"}}}, true, "AmiVNC installed.", 3},
        {"listed after a failing install",
         {{"bundra install amivnc", {5, "warning"}}, {list, {0, "AmiVNC.020"}}},
         true,
         "AmiVNC installed.",
         3},
        {"install failed",
         {{"bundra install amivnc", {10, "no such package\nat all"}}},
         false,
         "bundra couldn\u2019t install AmiVNC:\nno such package\nat all",
         3},
        {"bundra found by its assign",
         {{"BUNDRA:bundra install amivnc", {0, ""}}},
         true,
         "AmiVNC installed.",
         6},
        {"no bundra at all",
         {},
         false,
         "Couldn\u2019t run bundra to install AmiVNC. Install it on the Amiga: `bundra install amivnc`.",
         6},
    };
    for (const auto& c : cases) {
        // A new agent for each case, so that neither scripts nor recorded lines carry over into
        // the next count.
        FakeAgent agent;
        for (const auto& [line, answer] : c.scripts)
            agent.scriptExec(line, answer);
        const auto outcome = clientOf(agent).installAmiVNC();
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(agent.execLines().size(), c.execCount) << c.name;
    }
    // An installer output of 500 characters is cut to 400 in the message. Both sides count bytes,
    // so the curly apostrophe, three bytes in UTF-8, does not upset the sum.
    FakeAgent agent;
    agent.scriptExec("bundra install amivnc", {10, std::string(500, 'x')});
    EXPECT_EQ(clientOf(agent).installAmiVNC().message.size(),
              std::string("bundra couldn\u2019t install AmiVNC:\n").size() + 400);
}

TEST(AmigaClient, StartsAmiVNCWithThePassword) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    EXPECT_EQ(client.startAmiVNC(true, "Ab3dE6gH").message, "AmiVNC is serving :5901.");
    // The password is set by a command of its own, which comes first; the server is then started
    // in the background through Run, with its input and output on NIL:.
    EXPECT_THAT(agent.execLines(), ElementsAre("SYS:Programs/AmiVNC/AmiVNC.020 -pAb3dE6gH",
                                               "Run >NIL: <NIL: SYS:Programs/AmiVNC/AmiVNC.020 -s5901 -a"));
    // The password stands unquoted in a command line, where the space and the semicolon would not
    // be read as part of it.
    EXPECT_THAT(wireErrorOf([&] { client.startAmiVNC(false, "pw; Delete"); }),
                ::testing::StartsWith("refused(not sent: "));
}

TEST(AmigaClient, DecodesScreenshotsInBothFormats) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    agent.setShot(FakeAgent::shotRGB24(2, 1, 0));
    // The reply carries three bytes a pixel and the result four: 0, 7, 14 and 21, 28, 35 each gain
    // an alpha of 255.
    EXPECT_EQ(client.screenshot(5), (AmigaScreenshot{2, 1, {0, 7, 14, 255, 21, 28, 35, 255}}));
    // Index 5 lies past the 2 entries: it takes the last one.
    agent.setShot(FakeAgent::shotChunky(3, 1, {1, 2, 3, 4, 5, 6}, {0, 1, 5}));
    EXPECT_EQ(client.screenshot(5), (AmigaScreenshot{3, 1, {1, 2, 3, 255, 4, 5, 6, 255, 4, 5, 6, 255}}));

    struct Bad {
        DiskKit::Bytes reply;
        std::string error;
    };
    // The first byte is the format, and width, height and palette size follow from index 2 as
    // 16-bit numbers. The second reply claims 65535 by 65535 pixels and brings 3 bytes. The third
    // wants 2 pixels and has 1. The fourth announces 65535 palette entries and holds a single
    // byte. The fifth has none, so there is no last entry for an index to fall back on.
    const std::vector<Bad> bad{
        {{2, 0, 0, 1}, "unreachable(short SHOT reply)"},
        {{2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 2, 3}, "unreachable(truncated RGB24 SHOT)"},
        {{1, 0, 0, 2, 0, 1, 0, 1, 9, 9, 9, 0}, "unreachable(truncated chunky SHOT)"},
        {{1, 0, 0, 1, 0, 1, 0xFF, 0xFF, 0}, "unreachable(truncated chunky SHOT)"},
        {{1, 0, 0, 1, 0, 1, 0, 0, 0}, "unreachable(chunky SHOT without a palette)"},
        {{3, 0, 0, 1, 0, 1, 0, 0}, "unreachable(unknown SHOT format 3)"},
    };
    for (const auto& b : bad) {
        agent.setShot(b.reply);
        EXPECT_EQ(wireErrorOf([&] { client.screenshot(5); }), b.error);
    }
}

TEST(AmigaClient, ReadsDevicesAndRawBytes) {
    FakeAgent agent;
    // The NOTE line stands for a kind the client does not know: it must be passed over without an
    // error, leaving one unit and one partition.
    agent.setDevicesText("UNIT\tscsi.device\t0\t0\t512\t16384\n"
                         "NOTE\tsomething newer\n"
                         "PART\tDH0\tscsi.device\t0\t0\t512\t4\t63\t2\t64\t50465303\t0\n");
    const AmigaClient client = clientOf(agent);
    const auto devices = client.devices(30);
    ASSERT_EQ(devices.units.size(), 1u);
    EXPECT_EQ(devices.units[0].id(), "scsi.device:0");
    EXPECT_EQ(devices.units[0].totalSectors, 16384);
    ASSERT_EQ(devices.partitions.size(), 1u);
    // The tenth field is hexadecimal: the text 50465303 becomes 0x50465303, while the numbers
    // around it are decimal.
    EXPECT_EQ(devices.partitions[0],
              (AmigaDiskPartition{"DH0", "scsi.device", 0, 0, 512, 4, 63, 2, 64, 0x50465303, 0}));

    // In order: a unit number of 2^32, one past 32 bits; a line with a field too few; a number
    // past 64 bits; and a negative unit. A line of a known kind is an error when malformed, and
    // the text names its number.
    for (const std::string line : {"UNIT\tscsi.device\t4294967296\t0\t512\t1", "UNIT\tscsi.device\t0\t0\t512",
                                   "PART\tDH0\tscsi.device\t0\t0\t512\t4\t63\t2\t99999999999999999999\t0\t0",
                                   "UNIT\tscsi.device\t-1\t0\t512\t1"}) {
        agent.setDevicesText(line + "\n");
        EXPECT_THAT(wireErrorOf([&] { client.devices(30); }),
                    ::testing::StartsWith("unreachable(bad DEVICES reply, line 1"))
            << line;
    }
}

TEST(AgentFrame, TurnsBrokenRepliesIntoErrors) {
    const uint8_t hash = uint8_t(AgentProtocol::Opcode::hash);
    struct Case {
        DiskKit::Bytes reply;
        std::string error;
    };
    // The length bytes become 01 00 00 01, one more than the 16 MiB a frame may hold. No payload
    // follows, so the error has to come from the header alone.
    DiskKit::Bytes huge = frameBytes(0, "");
    huge[8] = 0x01;
    huge[11] = 0x01; // 16,777,217
    // Each reply goes wrong at one point: the status, the payload's length for a hash of four
    // bytes, the padding, the magic or the claimed size. The text with status 1 is the agent's own
    // and is passed on.
    const std::vector<Case> cases{
        {frameBytes(1, "no such thing"), "refused(no such thing)"},
        {frameBytes(2, ""), "authRequired"},
        {frameBytes(9, "x"), "unreachable(unknown reply status 9)"},
        {frameBytes(0, "abc"), "unreachable(short HASH reply)"},
        {frameBytes(0, "abcd", 1), "unreachable(bad reply header (padding not zero))"},
        {bytesOf("HTTP/1.1 400 Bad Request\r\n\r\n"), "unreachable(bad reply magic (not an agent?))"},
        {huge, "unreachable(response claims 16777217 bytes)"},
    };
    FakeAgent agent({.tls = false});
    for (const auto& c : cases) {
        agent.setRawReply(hash, c.reply);
        EXPECT_EQ(wireErrorOf([&] { clientOf(agent).regionHash(); }), c.error);
    }
    // A reply cut after any byte, or not sent at all.
    const auto whole = frameBytes(0, "ABCDEFGH");
    // The whole reply is 12 + 8 = 20 bytes, so the cuts run from 0 to 19: up to 11 they fall in
    // the header, from 12 on in the payload. The error must be the same throughout.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        agent.setRawReply(hash, DiskKit::Bytes(whole.begin(), whole.begin() + long(cut)));
        EXPECT_EQ(wireErrorOf([&] { clientOf(agent).regionHash(); }),
                  "unreachable(connection closed mid-message)")
            << "cut after " << cut;
    }
}

TEST(AgentFrame, AnswersUnknownOpcodesAndSlowAgents) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    // The limit is generous here because an answer is expected; only the held request further down
    // is meant to run out of time.
    EXPECT_EQ(wireErrorOf([&] { client.request(AgentProtocol::Opcode(99), {}, OrvaneTesting::hangLimit()); }),
              "refused(unknown opcode 99)");
    // The agent answers only after the client has given up by its own limit, however the machine
    // schedules the two; a client that waited on would get the answer instead.
    agent.holdReplies(uint8_t(AgentProtocol::Opcode::hash));
    // clock-ok: a limit that must run out, as the agent holds its reply
    EXPECT_EQ(
        wireErrorOf([&] { client.request(AgentProtocol::Opcode::hash, {}, std::chrono::milliseconds(600)); }),
        "unreachable(timed out waiting for the agent)");
    agent.releaseHeldReplies();
    // Relies on nothing listening on port 1 of the local machine, so the connection is refused at
    // once.
    EXPECT_EQ(wireErrorOf([&] { AmigaClient("127.0.0.1", 1, "", AgentTransport::plain).regionHash(); }),
              "unreachable(connect: Connection refused)");
}

TEST(AmigaClient, RawReadWantsExactlyTheAskedLength) {
    OrvaneTesting::TempDir dir;
    const auto image = dir.path() / "unit.img";
    {
        std::ofstream out(image, std::ios::binary);
        // Each byte is the low 8 bits of its position, so the byte at 1025 is 1, which is what
        // index 1 of a read from 1024 must return.
        for (int i = 0; i < 4096; ++i)
            out.put(char(i & 0xFF));
    }
    FakeAgent agent;
    agent.setUnitImage("scsi.device", 2, image);
    const AmigaClient client = clientOf(agent);
    const auto bytes = client.rawRead("scsi.device", 2, 0, 1024, 512, 30);
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[1], 1);
    // Makes the agent's reply one byte shorter than asked, 511 instead of 512.
    agent.setRawReadLengthError(-1);
    EXPECT_EQ(wireErrorOf([&] { client.rawRead("scsi.device", 2, 0, 0, 512, 30); }),
              "unreachable(short RAWREAD reply)");
    // The length error is taken back first, so that the next failure can only come from the
    // refusal. That one applies because 512 is above the limit of 256.
    agent.setRawReadLengthError(0);
    agent.refuseRawReadAbove(256, "out of memory");
    EXPECT_EQ(wireErrorOf([&] { client.rawRead("scsi.device", 2, 0, 0, 512, 30); }),
              "refused(out of memory)");
    // The first read, from offset 1024: unit 2 in four bytes, the third argument 0 in four, the
    // offset in eight (ending in 4, 0), the length 512 in four (ending in 2, 0), then the device
    // name.
    const auto raw = agent.requests(uint8_t(AgentProtocol::Opcode::rawRead)).at(0).payload;
    EXPECT_EQ(raw, (DiskKit::Bytes{0, 0, 0, 2, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   4,  0,
                                   0, 0, 2, 0, 's', 'c', 's', 'i', '.', 'd', 'e', 'v', 'i', 'c', 'e'}));
}

TEST(AmigaClient, ReadsListingsLineByLine) {
    const auto entries =
        parseDirListing("F\t10\t----rwed\t01-Jan-24\tb\n"
                        "F\t1\t----rwed\t01-Jan-24\n"                         // 4 fields: skipped
                        "F\t2\t----rwed\t01-Jan-24\tname\twith tab\n"         // 6: the name keeps it
                        "F\t99999999999999999999\t----rwed\t01-Jan-24\tbig\n" // past 64 bits: 0
                        "F\tx\t----rwed\t01-Jan-24\tA\n"
                        "\n"
                        "D\t0\t----rwed\t01-Jan-24\tzdir\n"
                        "F\t3\t----rwed\t01-Jan-24\tB");
    // Of eight lines the blank one and the one with four fields drop out. zdir comes first
    // although its name sorts last, because directories precede files.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].name, "zdir");
    EXPECT_TRUE(entries[0].isDir);
    std::vector<std::pair<std::string, int64_t>> files;
    for (size_t i = 1; i < entries.size(); ++i)
        files.emplace_back(entries[i].name, entries[i].size);
    // By lower-cased name; "b" and "B" keep the agent's order.
    EXPECT_THAT(files, ElementsAre(std::make_pair("A", 0), std::make_pair("b", 10), std::make_pair("B", 3),
                                   std::make_pair("big", 0), std::make_pair("name\twith tab", 2)));
}
