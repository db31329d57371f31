/*
 * Checks the JSON reading layer from raw text to typed values. parseJson and readJsonFile apply
 * limits on size and nesting, and JsonValue then walks the document and remembers the path to each
 * value. A typed read gives the exact value or throws JsonDecodeError with that path in its
 * message. Most failures are checked through parseErrorOf, which turns the exception into text.
 */
#include "amigapkg/json/StrictJson.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/TempFiles.hpp"

using namespace AmigaPkg;
using ::testing::HasSubstr;

namespace {

// An empty result means that nothing was thrown, which the tables use for rows that must succeed.
// Other exception types pass through and fail the test.
std::string parseErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const JsonDecodeError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(StrictJson, ParseRefusesMalformedOversizedAndDeepDocuments) {
    struct Case {
        std::string text;
        std::string error;
    };
    // This pair brackets the limit: 64 open levels are still accepted and 65 are refused.
    const std::string deep65 = std::string(65, '[') + std::string(65, ']');
    const std::string deep64 = std::string(64, '[') + std::string(64, ']');
    // Two rows hold broken UTF-8: 0xff can't occur in it at all, and 0xc3 needs a following byte.
    // In the last row the real nesting is 1. If the escaped quote were taken as the end of the
    // string, the 100 braces after it would count and exceed the limit.
    const std::vector<Case> cases = {
        {"", "not valid JSON"},
        {"{\"a\":1} x", "not valid JSON"},
        {"\"\xff\"", "not valid JSON"},
        {"{\"a\":\"\xc3\"}", "not valid JSON"},
        {deep65, "nested deeper than 64"},
        {deep64, ""},
        // Brackets inside strings, escaped quotes included, are not nesting.
        {"[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", ""},
    };
    for (const auto& c : cases) {
        const std::string error = parseErrorOf([&] { (void)parseJson(c.text); });
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.text.substr(0, 40);
        else
            EXPECT_THAT(error, HasSubstr(c.error)) << c.text.substr(0, 40);
    }
    // The text is 7 bytes long, one more than the cap.
    EXPECT_THAT(parseErrorOf([] { (void)parseJson("[1,2,3]", JsonLimits{.maxBytes = 6}); }),
                HasSubstr("larger than 6 bytes"));
    // A deep document is refused without being parsed, however deep it is.
    EXPECT_THAT(parseErrorOf([] { (void)parseJson(std::string(1'000'000, '[')); }),
                HasSubstr("nested deeper"));
}

TEST(StrictJson, TypedReadsNeverConvert) {
    // "big" is the largest uint64 value, "i63" the largest int64 value and "i63p1" one above that,
    // so the range checks are tried right at their edges.
    const auto doc = parseJson(R"({"t":true,"one":1,"half":2.5,"two":2.0,"neg":-1,"big":18446744073709551615,
        "i63":9223372036854775807,"i63p1":9223372036854775808,"s":"x","n":null,"o":{},"a":[1,"b"],"huge":1e300})");
    const JsonValue root(doc);
    struct Case {
        std::string key;
        // The rows pass generic lambdas, which is why calls such as v.template integer<int8_t>()
        // need the extra keyword: the type of v depends on a template parameter there.
        std::function<void(const JsonValue&)> read;
        std::string error; // empty: decodes
    };
    // What counts is the value, not the spelling: 2.0 reads as the integer 2, but 2.5 is refused.
    // The range comes from the requested type, so -1 fits int8_t and not uint32_t. 1e300 is
    // readable only as a floating-point number.
    const std::vector<Case> cases = {
        {"t", [](auto v) { EXPECT_TRUE(v.boolean()); }, ""},
        {"one", [](auto v) { (void)v.boolean(); }, "one: expected a boolean"},
        {"t", [](auto v) { (void)v.int64(); }, "expected a whole number, found a boolean"},
        {"half", [](auto v) { (void)v.int64(); }, "expected a whole number, found 2.5"},
        {"two", [](auto v) { EXPECT_EQ(v.int64(), 2); }, ""},
        {"neg", [](auto v) { (void)v.template integer<uint32_t>(); }, "out of range"},
        {"neg", [](auto v) { EXPECT_EQ(v.template integer<int8_t>(), -1); }, ""},
        {"big", [](auto v) { (void)v.int64(); }, "out of range"},
        {"big", [](auto v) { EXPECT_EQ(v.uint64(), UINT64_MAX); }, ""},
        {"big", [](auto v) { (void)v.template integer<uint32_t>(); }, "out of range"},
        {"i63", [](auto v) { EXPECT_EQ(v.int64(), INT64_MAX); }, ""},
        {"i63p1", [](auto v) { (void)v.int64(); }, "out of range"},
        {"huge", [](auto v) { (void)v.int64(); }, "expected a whole number"},
        {"huge", [](auto v) { EXPECT_EQ(v.number(), 1e300); }, ""},
        {"s", [](auto v) { EXPECT_EQ(v.string(), "x"); }, ""},
        {"one", [](auto v) { (void)v.string(); }, "one: expected a string, found a number"},
        {"n", [](auto v) { (void)v.string(); }, "n: expected a string, found null"},
        {"o", [](auto v) { (void)v.array(); }, "expected an array, found an object"},
        {"a", [](auto v) { (void)v.array()[1].int64(); }, "a[1]: expected a whole number, found a string"},
    };
    for (const auto& c : cases) {
        const std::string error = parseErrorOf([&] { c.read(root.member(c.key)); });
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.key;
        else
            EXPECT_THAT(error, HasSubstr(c.error)) << c.key;
    }
}

TEST(StrictJson, MembersAndPathsNameWhatIsWrong) {
    const auto doc = parseJson(R"({"configuration":{"partitions":[{"name":"DH0"},{"size":"x"}]},"n":null})");
    const JsonValue root(doc);
    EXPECT_THAT(parseErrorOf([&] { (void)root.member("missing"); }),
                HasSubstr("document: missing member \"missing\""));
    // optional treats a null member like an absent one, while contains still reports it. Use
    // contains where that difference matters.
    EXPECT_FALSE(root.optional("n").has_value());
    EXPECT_FALSE(root.optional("absent").has_value());
    EXPECT_TRUE(root.contains("n"));
    const auto parts = root.member("configuration").member("partitions").array();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].member("name").string(), "DH0");
    EXPECT_THAT(parseErrorOf([&] { (void)parts[1].member("size").int64(); }),
                HasSubstr("configuration.partitions[1].size: expected a whole number"));
    // The error names the value that isn't an object, not the member that was asked for on it.
    EXPECT_THAT(parseErrorOf([&] { (void)parts[0].member("name").member("x"); }),
                HasSubstr("configuration.partitions[0].name: expected an object"));

    enum class Colour { red, green };
    // Returning nullopt is how the converter rejects a text; rawValue then builds the error with
    // the path and the rejected value. The match is exact, so "Green" fails.
    const auto fromRaw = [](const std::string& s) -> std::optional<Colour> {
        if (s == "red")
            return Colour::red;
        if (s == "green")
            return Colour::green;
        return std::nullopt;
    };
    const auto colours = parseJson(R"(["green","Green"])");
    EXPECT_EQ(JsonValue(colours).array()[0].rawValue(fromRaw), Colour::green);
    EXPECT_THAT(parseErrorOf([&] { (void)JsonValue(colours).array()[1].rawValue(fromRaw); }),
                HasSubstr("[1]: unknown value \"Green\""));
}

TEST(StrictJson, FileReadsOnlyRegularFilesWithinTheCap) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "ok.json", R"({"a":[1]})");
    EXPECT_EQ(readJsonFile(dir / "ok.json")["a"][0], 1);
    EXPECT_THAT(parseErrorOf([&] { (void)readJsonFile(dir.path()); }), HasSubstr("not a regular file"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // file type has to be noticed without such a wait, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_THAT(parseErrorOf([&] { (void)readJsonFile(dir / "fifo"); }), HasSubstr("not a regular file"));
    EXPECT_THAT(parseErrorOf([&] { (void)readJsonFile(dir / "missing"); }), HasSubstr("missing"));
    EXPECT_THAT(parseErrorOf([&] { (void)readJsonFile(dir / "ok.json", JsonLimits{.maxBytes = 4}); }),
                HasSubstr("larger than 4 bytes"));
    // Parse errors from a file carry its name in front, unlike those from parseJson, which has no
    // name to give.
    OrvaneTesting::writeText(dir / "bad.json", "{");
    EXPECT_THAT(parseErrorOf([&] { (void)readJsonFile(dir / "bad.json"); }),
                HasSubstr("bad.json: not valid JSON"));
}

TEST(StrictJson, UnsignedReadsTakeNonNegativeNumbersBuiltInCode) {
    // nlohmann::json stores a C++ int as signed, whereas its parser stores non-negative numbers as
    // unsigned. An unsigned read has to accept both forms.
    const nlohmann::json small = 1145132033; // held as a signed number
    EXPECT_EQ(JsonValue(small).integer<uint32_t>(), 1145132033u);
    EXPECT_THROW(JsonValue(nlohmann::json(-1)).integer<uint32_t>(), JsonDecodeError);
    // 4294967296 is one more than the largest uint32_t, so a plain cast would give 0.
    EXPECT_THROW(JsonValue(nlohmann::json(4294967296ll)).integer<uint32_t>(), JsonDecodeError);
    // The real nesting is 2, as the four brackets inside the string don't count; the next line has
    // a true third level and is refused.
    EXPECT_NO_THROW(checkJsonDepth("[[\"[[[[\"]]", 2));
    EXPECT_THROW(checkJsonDepth("[[[]]]", 2), JsonDecodeError);
}
