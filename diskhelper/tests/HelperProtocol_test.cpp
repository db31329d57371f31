/*
 * These tests pin the JSON form of requests and replies in both directions: values must come back
 * equal after encoding and decoding, and malformed texts must raise a ProtocolError with an exact
 * message. The helpers turn plain text into the byte vectors the decoders take, and the error into
 * a string to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "diskhelper/kit/HelperProtocol.hpp"

using namespace DiskHelperKit;

namespace {

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Runs one decode and gives back its error text; the decoded value is dropped, and a decode that
// succeeds yields a text no case expects.
std::string protocolErrorOf(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const ProtocolError& error) {
        return error.what();
    }
    return "(accepted)";
}

} // namespace

TEST(HelperProtocol, RequestsAndRepliesSurviveTheirEncoding) {
    const HelperRequest version{HelperRequest::Op::helperVersion, "", false};
    EXPECT_EQ(decodeRequest(encodeRequest(version)), version);
    const HelperRequest open{HelperRequest::Op::openDevice, "/dev/sdb", true};
    EXPECT_EQ(decodeRequest(encodeRequest(open)), open);
    // Pins the text itself, with its key order and no spaces, which a round trip alone would not
    // notice.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(encodeRequest(open).data()), encodeRequest(open).size()),
        R"({"op":"openDevice","path":"/dev/sdb","writable":true})");

    // The fields are version, opened, error and then build, which may be left out and goes only
    // with a version.
    for (const HelperReply& reply :
         {HelperReply{"1.0", false, std::nullopt},
          HelperReply{"1.0", false, std::nullopt, "0.1.0+git12.abcdef0"},
          HelperReply{std::nullopt, true, std::nullopt},
          HelperReply{std::nullopt, false, "Refused: /dev/sda1: sda1 is a partition, not a whole disk"}})
        EXPECT_EQ(decodeReply(encodeReply(reply)), reply);
}

TEST(HelperProtocol, MalformedRequestsAreRefusedWithTheirReason) {
    // A missing field and one of the wrong type share a message, as {} and {"op":7} show.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "the request is not JSON"},
        {"[1,2]", "the request is not a JSON object"},
        {"{}", "the request names no operation"},
        {R"({"op":7})", "the request names no operation"},
        {R"({"op":"formatDisk"})", "unknown operation \"formatDisk\""},
        {R"({"op":"openDevice","writable":true})", "openDevice needs a text \"path\""},
        {R"({"op":"openDevice","path":["/dev/sdb"],"writable":true})", "openDevice needs a text \"path\""},
        {R"({"op":"openDevice","path":"/dev/sdb","writable":"yes"})",
         "openDevice needs a true or false \"writable\""},
        {R"({"op":"openDevice","path":"/dev/sdb"})", "openDevice needs a true or false \"writable\""},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(protocolErrorOf([&] { decodeRequest(bytes(body)); }), expected) << body;
}

// Version, opened and error each count as an answer, while build does not: "opened" with "build"
// is refused for the misplaced build and not for holding two answers. An "opened" of false counts
// as present but is refused for its value.
TEST(HelperProtocol, RepliesMustHoldExactlyOneAnswer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "the reply holds 0 answers instead of one"},
        {R"({"version":"1.0","error":"x"})", "the reply holds 2 answers instead of one"},
        {R"({"opened":false})", "the reply's \"opened\" is not true"},
        {R"({"error":13})", "the reply's error is not a text"},
        {R"({"version":1})", "the reply's version is not a text"},
        {R"({"version":"1.0","build":7})", "the reply's build is not a text beside its version"},
        {R"({"opened":true,"build":"0.1.0"})", "the reply's build is not a text beside its version"},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(protocolErrorOf([&] { decodeReply(bytes(body)); }), expected) << body;
}
