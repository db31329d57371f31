/*
 * Makes Ed25519 keys, signs and verifies byte strings and computes SHA-256 digests through
 * OpenSSL, with keys taken and given as Base64 text. Signing throws IndexSigningError for a key it
 * cannot use and runtime_error when OpenSSL fails, while verifying does not throw and answers
 * false for any failure. OpenSSL queues its errors per thread, so the failure paths read or clear
 * that queue, lest a later message report an old error. The digest functions share one small class
 * around a reusable context.
 */
#include "amigapkg/signing/IndexSigning.hpp"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "amigapkg/signing/Base64.hpp"

namespace AmigaPkg {

const char* IndexSigningError::what() const noexcept {
    // Returns only literals, so nothing is allocated and noexcept holds. With no default case, a
    // value outside the enum reaches the general text at the end.
    switch (case_) {
    case Case::badKey:
        return "the key is not a Base64 text of a 32-byte Ed25519 key";
    case Case::badSignature:
        return "the signature does not verify";
    }
    return "index signing error";
}

namespace IndexSigning {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kFileChunk = 1024 * 1024;

// These deleters let unique_ptr free the OpenSSL objects on each return and each throw.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

[[noreturn]] void throwOpenSSL(const char* what) {
    // Takes the oldest queued error, then drops the rest. A code of 0 means the queue was empty,
    // and the message ends after what.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = std::string("Ed25519/SHA-256: ") + what;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    throw std::runtime_error(text);
}

std::string hex(const uint8_t* bytes, size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(count * 2, '0');
    // Two digits a byte, high half first: 0xAF becomes "af".
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

Pkey privateKeyFrom(std::string_view privateKeyBase64) {
    // The strict decoder refuses spaces and line breaks, so the key must arrive trimmed. Bad text,
    // a wrong length and a refusal by OpenSSL all end as badKey.
    const auto seed = base64DecodeStrict(privateKeyBase64);
    if (!seed || seed->size() != kKeyBytes)
        throw IndexSigningError(IndexSigningError::Case::badKey);
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()));
    if (!key) {
        ERR_clear_error();
        throw IndexSigningError(IndexSigningError::Case::badKey);
    }
    return key;
}

// Fetched once: EVP_sha256() alone makes every digest start look the provider's method up again,
// which costs more than hashing a small file.
const EVP_MD* sha256Method() {
    // A static local is initialised once even when several threads arrive together. The method is
    // kept until the program ends, and a failed fetch falls back to EVP_sha256().
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

// One digest at a time: finalHex() uses up the context, so restart() must come before the next
// update(). The constructor has already done that for the first digest.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_)
            throwOpenSSL("cannot start SHA-256");
        restart();
    }
    // Starts a new digest on the same context, so a run of digests allocates nothing each.
    void restart() {
        if (EVP_DigestInit_ex(ctx_.get(), sha256Method(), nullptr) != 1)
            throwOpenSSL("cannot start SHA-256");
    }
    void update(const uint8_t* bytes, size_t count) {
        if (EVP_DigestUpdate(ctx_.get(), bytes, count) != 1)
            throwOpenSSL("SHA-256 update failed");
    }
    std::string finalHex() {
        uint8_t digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1)
            throwOpenSSL("SHA-256 final failed");
        return hex(digest, length);
    }

private:
    MdCtx ctx_;
};

} // namespace

KeyPair generateKeyPair() {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throwOpenSSL("key generation failed");
    // Owned at once, so the throw below still frees the key.
    Pkey key(raw);
    uint8_t seed[kKeyBytes];
    uint8_t point[kKeyBytes];
    // The lengths go in as buffer sizes and come back as the bytes written, which is why they are
    // compared with kKeyBytes afterwards.
    size_t seedLength = sizeof seed;
    size_t pointLength = sizeof point;
    if (EVP_PKEY_get_raw_private_key(key.get(), seed, &seedLength) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), point, &pointLength) != 1 || seedLength != kKeyBytes ||
        pointLength != kKeyBytes)
        throwOpenSSL("cannot read the new key");
    KeyPair pair{base64Encode({seed, seedLength}), base64Encode({point, pointLength})};
    // Wipes the raw private key from the stack; unlike a plain memset, this call is not optimised
    // away.
    OPENSSL_cleanse(seed, sizeof seed);
    return pair;
}

std::vector<uint8_t> sign(std::span<const uint8_t> data, std::string_view privateKeyBase64) {
    const Pkey key = privateKeyFrom(privateKeyBase64);
    MdCtx ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 brings its own hash.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throwOpenSSL("cannot start signing");
    std::vector<uint8_t> signature(kSignatureBytes);
    size_t length = signature.size();
    // One-shot: Ed25519 hashes the message twice, so it cannot be fed in pieces.
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1 ||
        length != kSignatureBytes)
        throwOpenSSL("signing failed");
    return signature;
}

std::string signatureBase64(std::span<const uint8_t> data, std::string_view privateKeyBase64) {
    return base64Encode(sign(data, privateKeyBase64));
}

bool verify(std::span<const uint8_t> data, std::span<const uint8_t> signature,
            std::string_view publicKeyBase64) noexcept {
    try {
        if (signature.size() != kSignatureBytes)
            return false;
        const auto point = base64DecodeStrict(publicKeyBase64);
        if (!point || point->size() != kKeyBytes)
            return false;
        const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, point->data(), point->size()));
        if (!key) {
            ERR_clear_error();
            return false;
        }
        MdCtx ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
            ERR_clear_error();
            return false;
        }
        // The call answers 1 for a match, 0 for a mismatch and possibly a negative value for other
        // errors, so only a comparison with 1 keeps an error from counting as true.
        const bool ok =
            EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
        ERR_clear_error();
        return ok;
    } catch (...) {
        // Only allocation can throw above; a verdict of "not verified" is the safe answer.
        return false;
    }
}

bool verify(std::span<const uint8_t> data, std::string_view signatureBase64,
            std::string_view publicKeyBase64) noexcept {
    try {
        // Text that is not strict Base64 gets the same false as a wrong signature, so callers
        // cannot tell the two apart.
        const auto signature = base64DecodeStrict(signatureBase64);
        if (!signature)
            return false;
        return verify(data, std::span<const uint8_t>(*signature), publicKeyBase64);
    } catch (...) {
        return false;
    }
}

std::string sha256Hex(std::span<const uint8_t> data) {
    // Receipts digest thousands of small files, on more than one thread at once.
    thread_local Sha256 hash;
    // Needed before each digest: the context is spent after the previous finalHex(), or half fed
    // if that call threw.
    hash.restart();
    hash.update(data.data(), data.size());
    return hash.finalHex();
}

std::string sha256HexOfFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    // Declared right after the open, so the descriptor is closed on the throws below too.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); } // a close error after reading changes nothing we report
    } closer{fd};
    Sha256 hash;
    // Receipts hash thousands of small files: a buffer no larger than the file spares clearing
    // a megabyte for each. One byte more lets the first read reach the end.
    size_t chunkSize = kFileChunk;
    struct stat info {};
    // A 10-byte file gets 11 bytes: the first read can take all 10 and the next returns 0. An
    // empty file gets 1, since a read into a zero-sized buffer would look like the end of the
    // file. If fstat fails or the file has kFileChunk bytes or more, the full chunk stays.
    if (::fstat(fd, &info) == 0 && info.st_size >= 0 && static_cast<uint64_t>(info.st_size) < kFileChunk)
        chunkSize = static_cast<size_t>(info.st_size) + 1;
    std::vector<uint8_t> chunk(chunkSize);
    for (;;) {
        // A read may return fewer bytes than asked, so only 0 ends the loop. The size from fstat
        // sets just the buffer, and a file that has grown since is still read to its end.
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), path.string());
        }
        if (n == 0)
            break;
        hash.update(chunk.data(), static_cast<size_t>(n));
    }
    return hash.finalHex();
}

} // namespace IndexSigning

} // namespace AmigaPkg
