/*
 * Checks signing, verification, strict Base64 and SHA-256 digests, first against known values and
 * then against command-line tools. The fixed tests use RFC 8032 vectors, fresh keys and tables of
 * malformed text. The peer tests run `sha256sum` and `openssl` on files in a temporary folder, and
 * signatures go both ways: theirs through our `verify`, ours through theirs. Most refusal tests
 * first show that the unchanged input verifies, so a refusal can only come from the change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "amigapkg/signing/Base64.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "amigapkg/tests/Ed25519Vectors.hpp"
#include "amigapkg/tests/TestBytes.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace AmigaPkg;
using PackageTestBytes::bytesOf;
using PackageTestBytes::fromHex;

namespace {

const std::string kIndex = R"({"schema":1,"generated":"2026-12-01","indexVersion":7,"packages":[]})";

// Answers false both when signing succeeds and when the error has the other case. An exception of
// another type is not caught and fails the test by itself.
bool signRefusedAsBadKey(std::string_view privateKey) {
    try {
        IndexSigning::sign(bytesOf("x"), privateKey);
    } catch (const IndexSigningError& e) {
        return e.errorCase() == IndexSigningError::Case::badKey;
    }
    return false;
}

} // namespace

// An Ed25519 signature depends only on key and message, so it can be compared byte for byte with
// the published one. Both forms of `verify` are run, raw bytes and Base64 text.
TEST(IndexSigning, Rfc8032VectorsSignByteEqualAndVerify) {
    for (const auto& v : Ed25519Vectors::kRfc8032) {
        SCOPED_TRACE(v.name);
        const auto message = fromHex(v.message);
        const auto expected = fromHex(v.signature);
        const std::string seed = base64Encode(fromHex(v.secretKey));
        const std::string point = base64Encode(fromHex(v.publicKey));
        EXPECT_EQ(IndexSigning::sign(message, seed), expected);
        EXPECT_EQ(IndexSigning::signatureBase64(message, seed), base64Encode(expected));
        EXPECT_TRUE(IndexSigning::verify(message, std::span<const uint8_t>(expected), point));
        EXPECT_TRUE(IndexSigning::verify(message, base64Encode(expected), point));
        auto tampered = expected;
        // One flipped bit leaves the length at 64 bytes, so the refusal must come from the
        // signature check and not from a size check.
        tampered[10] ^= 0x01;
        EXPECT_FALSE(IndexSigning::verify(message, std::span<const uint8_t>(tampered), point));
    }
}

TEST(IndexSigning, AnyChangeToTheIndexBytesFailsVerification) {
    const auto keys = IndexSigning::generateKeyPair();
    // Base64 length is (n + 2) / 3 * 4 in whole numbers: 32 bytes give 11 * 4 = 44 characters, a
    // 64-byte signature 22 * 4 = 88.
    ASSERT_EQ(keys.privateKeyBase64.size(), 44u);
    ASSERT_EQ(keys.publicKeyBase64.size(), 44u);
    const std::string signature = IndexSigning::signatureBase64(bytesOf(kIndex), keys.privateKeyBase64);
    ASSERT_EQ(signature.size(), 88u);
    ASSERT_TRUE(IndexSigning::verify(bytesOf(kIndex), signature, keys.publicKeyBase64));

    std::string flipped = kIndex;
    // Index 20 is the second-last letter of "generated"; the flipped bit turns its `e` into `E`.
    flipped[20] ^= 0x20;
    const std::string spaced = std::string(kIndex).insert(1, " ");
    // The same JSON value with two members swapped. It must fail too, because the signature covers
    // bytes and not meaning.
    const std::string reordered = R"({"generated":"2026-12-01","schema":1,"indexVersion":7,"packages":[]})";
    for (const std::string& changed : {flipped, spaced, reordered, kIndex + "\n"}) {
        SCOPED_TRACE(changed);
        EXPECT_FALSE(IndexSigning::verify(bytesOf(changed), signature, keys.publicKeyBase64));
    }
    // Another key's public half does not vouch for this signature.
    EXPECT_FALSE(
        IndexSigning::verify(bytesOf(kIndex), signature, IndexSigning::generateKeyPair().publicKeyBase64));
}

// Each case spoils either the key or the signature and keeps the other good, so one `verify` call
// tests one fault. The same faults are then applied to the seed given to `sign`, which throws
// where `verify` answers false.
TEST(IndexSigning, MalformedKeyAndSignatureTextsAreRefused) {
    const auto& v = Ed25519Vectors::kRfc8032[1];
    const auto message = fromHex(v.message);
    const std::string seed = base64Encode(fromHex(v.secretKey));
    const std::string point = base64Encode(fromHex(v.publicKey));
    const auto signatureBytes = fromHex(v.signature);
    const std::string signature = base64Encode(signatureBytes);
    ASSERT_TRUE(IndexSigning::verify(message, signature, point));

    auto urlSafe = [](std::string text) {
        for (char& c : text)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        return text;
    };
    // Cuts or fills the bytes and encodes them again, so the text is valid Base64 and only the
    // decoded length is wrong. Text length alone cannot show this: 31, 32 and 33 bytes all encode
    // to 44 characters.
    auto resized = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size, 0x42);
        return base64Encode(bytes);
    };
    // A 32-byte value ends in one `=` and a 64-byte one in two; cutting at the first removes
    // either.
    auto unpadded = [](std::string text) { return text.substr(0, text.find('=')); };
    const std::string innerSpace = point.substr(0, 20) + " " + point.substr(20);

    struct Case {
        const char* what;
        std::string key;
        std::string signature;
    };
    const std::vector<Case> cases = {
        {"signature with trailing LF", point, signature + "\n"},
        {"signature with surrounding spaces", point, " " + signature + " "},
        {"signature in the URL-safe alphabet", point, urlSafe(signature)},
        {"signature without padding", point, unpadded(signature)},
        {"63-byte signature", point, resized(signatureBytes, 63)},
        {"65-byte signature", point, resized(signatureBytes, 65)},
        {"empty signature", point, ""},
        {"key with trailing LF", point + "\n", signature},
        {"key with an inner space", innerSpace, signature},
        {"key in the URL-safe alphabet", urlSafe(point), signature},
        {"key without padding", unpadded(point), signature},
        {"31-byte key", resized(fromHex(v.publicKey), 31), signature},
        {"33-byte key", resized(fromHex(v.publicKey), 33), signature},
        {"empty key", "", signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The texts must differ from the good ones, or the case proves nothing.
        ASSERT_TRUE(c.key != point || c.signature != signature);
        EXPECT_FALSE(IndexSigning::verify(message, c.signature, c.key));
    }
    // The same texts trimmed by the caller verify.
    EXPECT_TRUE(IndexSigning::verify(message, signature, point));

    // These go through `sign` alone, since a seed is never given to `verify`.
    const std::vector<std::pair<const char*, std::string>> badSeeds = {
        {"trailing LF", seed + "\n"},
        {"inner space", seed.substr(0, 10) + " " + seed.substr(10)},
        {"URL-safe alphabet", urlSafe(seed)},
        {"missing padding", unpadded(seed)},
        {"31 bytes", resized(fromHex(v.secretKey), 31)},
        {"33 bytes", resized(fromHex(v.secretKey), 33)},
        {"empty", ""},
    };
    // With neither character in the seed, `urlSafe` would return it unchanged and the case would
    // test a good seed.
    ASSERT_NE(seed, urlSafe(seed)) << "the chosen seed must contain + or / for the URL-safe case";
    for (const auto& [what, text] : badSeeds) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(signRefusedAsBadKey(text));
    }
}

// Pins one accepted spelling for each byte string, then checks that the encoder produces that
// spelling.
TEST(Base64, StrictDecodingTable) {
    // An empty `bytes` means the text is refused. That differs from the empty vector in the first
    // row, where empty text decodes successfully to nothing.
    struct Case {
        const char* text;
        std::optional<std::vector<uint8_t>> bytes;
    };
    using B = std::vector<uint8_t>;
    // The unused-bit rows differ from good ones by one bit. In "Zg==" the `g` is 32, binary
    // 100000: two bits finish the byte and the other four are zero. The `h` in "Zh==" is 33,
    // binary 100001, so a lenient decoder would also read it as "f". In "Zm9=" the `9` is 61,
    // which leaves its last bit set where the `8` of "Zm8=" is 60.
    const std::vector<Case> cases = {
        {"", B{}},
        {"Zg==", B{'f'}},
        {"Zm8=", B{'f', 'o'}},
        {"Zm9v", B{'f', 'o', 'o'}},
        {"Zm9vYg==", B{'f', 'o', 'o', 'b'}},
        {"+/+/", B{0xFB, 0xFF, 0xBF}},
        {"Zg", std::nullopt},       // missing padding
        {"Zg=", std::nullopt},      // short padding
        {"Zg===", std::nullopt},    // too much padding
        {"=Zg=", std::nullopt},     // padding first
        {"Zg==Zg==", std::nullopt}, // padding inside
        {"Z===", std::nullopt},     // three pad characters
        {"Zh==", std::nullopt},     // unused bits set
        {"Zm9=", std::nullopt},     // unused bits set
        {"-_-_", std::nullopt},     // URL-safe alphabet
        {"Zm9 v", std::nullopt},    // inner space
        {"Zm9v\n", std::nullopt},   // line break
        {" Zm9v", std::nullopt},    // leading space
        {"Zm9v\r\n", std::nullopt}, //
        {"Zm\0v", std::nullopt},    // NUL (the literal stops there: "Zm")
        {"Zm9\xC3", std::nullopt},  // a byte above 0x7F
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64DecodeStrict(c.text), c.bytes);
    }
    // Every length round-trips, and the encoder never pads differently from the decoder's demand.
    std::vector<uint8_t> bytes;
    // A byte is added after each check, so lengths 0 to 69 are covered, with each of the three
    // padding shapes many times over.
    for (int n = 0; n < 70; ++n) {
        const std::string text = base64Encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(base64DecodeStrict(text), bytes);
        bytes.push_back(static_cast<uint8_t>(n * 37 + 11));
    }
}

TEST(IndexSigning, DigestsOfBytesAndFiles) {
    const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(IndexSigning::sha256Hex({}), emptyDigest);
    EXPECT_EQ(IndexSigning::sha256Hex(bytesOf("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "empty", "");
    EXPECT_EQ(IndexSigning::sha256HexOfFile(dir / "empty"), emptyDigest);

    // Two whole 1 MiB reads, so the digest must carry over from one read to the next and the
    // file's end falls exactly on a read boundary.
    const auto content = OrvaneTesting::pseudoRandomBytes(2 * 1024 * 1024, 7);
    OrvaneTesting::writeFile(dir / "two-mib", content);
    EXPECT_EQ(IndexSigning::sha256HexOfFile(dir / "two-mib"), IndexSigning::sha256Hex(content));

    // A folder and a path that does not exist: both must throw instead of giving the digest of no
    // bytes.
    for (const auto& path : {dir.path(), dir / "missing"}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(IndexSigning::sha256HexOfFile(path), std::system_error);
    }
}

TEST(IndexSigningPeer, DigestsEqualSha256sum) {
    OrvaneTesting::TempDir dir;
    const size_t mib = 1024 * 1024;
    // One byte longer than a chunk; the write below leaves that last byte out, so a full chunk is
    // exactly 1 MiB.
    const auto block = OrvaneTesting::pseudoRandomBytes(mib + 1, 11);
    struct Case {
        const char* name;
        size_t size;
    };
    // Sizes on and next to the 1 MiB read length, where a wrong boundary would show, plus an empty
    // file and one that takes 300 reads.
    for (const Case c : {Case{"empty", 0}, Case{"one-mib", mib}, Case{"one-mib-less-one", mib - 1},
                         Case{"one-mib-plus-one", mib + 1}, Case{"three-hundred-mib", 300 * mib}}) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        {
            // Each MiB differs (its index in the first bytes), so a chunk read twice or skipped shows.
            std::ofstream out(path, std::ios::binary);
            for (size_t written = 0, index = 0; written < c.size; ++index) {
                auto chunk = block;
                chunk[0] = static_cast<uint8_t>(index);
                // The second byte is needed because 300 chunks overflow the first: chunk 256
                // starts with 0, 1 where chunk 0 starts with 0, 0.
                chunk[1] = static_cast<uint8_t>(index >> 8);
                // For the size one above 1 MiB this gives 1,048,576 bytes and then 1. The last
                // write is cut to what is left.
                const size_t n = std::min(c.size - written, chunk.size() - 1);
                out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
                written += n;
            }
        }
        // The stream closed at the end of its block, so its buffer has been written out before the
        // size is read and the file is digested.
        ASSERT_EQ(std::filesystem::file_size(path), c.size);
        const auto peer = OrvaneTesting::runTool({"sha256sum", path.string()}, "coreutils");
        ASSERT_EQ(peer.exitCode, 0) << peer.err;
        // `sha256sum` prints the 64 hex digits first and the file name after them.
        EXPECT_EQ(IndexSigning::sha256HexOfFile(path), peer.out.substr(0, 64));
        // Removed at once so that the large file does not stay on disk until the folder goes.
        std::filesystem::remove(path);
    }
}

TEST(IndexSigningPeer, SignaturesInterchangeWithOpenssl) {
    OrvaneTesting::TempDir dir;
    const auto indexPath = dir / "packages.json";
    OrvaneTesting::writeText(indexPath, kIndex);
    // Reports a failed command and carries on, as a lambda that returns a value cannot use ASSERT.
    // The script and its error output go into the message.
    auto run = [](const std::string& script) {
        const auto r = OrvaneTesting::runShell(script, {{"openssl", "openssl"}});
        EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.err;
        return r;
    };
    const std::string d = dir.path().string();

    // A key and a signature made by openssl verify in our code.
    run("openssl genpkey -algorithm ed25519 -out " + d + "/key.pem");
    run("openssl pkeyutl -sign -rawin -inkey " + d + "/key.pem -in " + d + "/packages.json -out " + d +
        "/packages.json.sig");
    // `tail` keeps the raw 32-byte point from the end of the DER, and `-w0` stops `base64` adding
    // a line break, which the strict decoder would refuse.
    const std::string publicKey =
        run("openssl pkey -in " + d + "/key.pem -pubout -outform DER | tail -c 32 | base64 -w0").out;
    // The private DER likewise ends with the 32-byte seed, the form `sign` expects.
    const std::string privateKey =
        run("openssl pkey -in " + d + "/key.pem -outform DER | tail -c 32 | base64 -w0").out;
    const auto opensslSignature = OrvaneTesting::readFile(dir / "packages.json.sig");
    ASSERT_EQ(publicKey.size(), 44u);
    EXPECT_TRUE(IndexSigning::verify(bytesOf(kIndex), std::span<const uint8_t>(opensslSignature), publicKey));
    EXPECT_TRUE(IndexSigning::verify(bytesOf(kIndex), base64Encode(opensslSignature), publicKey));
    // Ed25519 is deterministic: our signature with openssl's seed is byte-equal.
    EXPECT_EQ(IndexSigning::sign(bytesOf(kIndex), privateKey), opensslSignature);

    // A key pair and a signature made by our code verify with openssl.
    const auto ours = IndexSigning::generateKeyPair();
    OrvaneTesting::writeFile(dir / "ours.sig", IndexSigning::sign(bytesOf(kIndex), ours.privateKeyBase64));
    // SubjectPublicKeyInfo of an Ed25519 key: a fixed 12-byte prefix, then the 32-byte point.
    auto spki = fromHex("302a300506032b6570032100");
    // `value()` throws if the generated key is not strict Base64, which ends the test here.
    const auto point = base64DecodeStrict(ours.publicKeyBase64).value();
    // 12 + 32 gives a 44-byte DER file.
    spki.insert(spki.end(), point.begin(), point.end());
    OrvaneTesting::writeFile(dir / "ours-pub.der", spki);
    run("openssl pkey -pubin -inform DER -in " + d + "/ours-pub.der -out " + d + "/ours-pub.pem");
    const auto verified =
        OrvaneTesting::runShell("openssl pkeyutl -verify -rawin -pubin -inkey " + d + "/ours-pub.pem -in " +
                                    d + "/packages.json -sigfile " + d + "/ours.sig",
                                {{"openssl", "openssl"}});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    // And openssl refuses it over changed bytes, so the check above can fail.
    OrvaneTesting::writeText(dir / "changed.json", kIndex + " ");
    // Called without `run`, which would report the non-zero exit expected here as a failure.
    const auto refused =
        OrvaneTesting::runShell("openssl pkeyutl -verify -rawin -pubin -inkey " + d + "/ours-pub.pem -in " +
                                    d + "/changed.json -sigfile " + d + "/ours.sig",
                                {{"openssl", "openssl"}});
    EXPECT_NE(refused.exitCode, 0);
}
