#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace AmigaPkg {

// The two ways a signing call can be refused. Only `badKey` is raised here; `badSignature` exists
// for callers that want to word a refused index as an error of their own.
class IndexSigningError : public std::exception {
public:
    enum class Case { badKey, badSignature };

    explicit IndexSigningError(Case c) : case_(c) {}
    Case errorCase() const { return case_; }
    const char* what() const noexcept override;
    bool operator==(const IndexSigningError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

// Ed25519 signatures over the exact bytes of the package index, and SHA-256 digests as 64
// lower-case hex characters. Keys and signatures travel as strict standard Base64.
namespace IndexSigning {

struct KeyPair {
    std::string privateKeyBase64; // the 32-byte seed
    std::string publicKeyBase64;  // the 32-byte encoded point
};

KeyPair generateKeyPair();

// Throws IndexSigningError(badKey) when the text is not strict Base64 of a 32-byte seed; a failure
// of the signing primitive itself reaches the caller as std::runtime_error.
std::vector<uint8_t> sign(std::span<const uint8_t> data, std::string_view privateKeyBase64);
std::string signatureBase64(std::span<const uint8_t> data, std::string_view privateKeyBase64);

// Never throws: anything wrong with the key, the signature or the data answers false.
bool verify(std::span<const uint8_t> data, std::span<const uint8_t> signature,
            std::string_view publicKeyBase64) noexcept;
bool verify(std::span<const uint8_t> data, std::string_view signatureBase64,
            std::string_view publicKeyBase64) noexcept;

std::string sha256Hex(std::span<const uint8_t> data);

// Streams the file in 1 MiB reads, so an archive of any size is digested in constant memory.
// Throws std::system_error with the platform's error when the file cannot be opened or read (a
// folder gives EISDIR).
std::string sha256HexOfFile(const std::filesystem::path& path);

} // namespace IndexSigning

} // namespace AmigaPkg
