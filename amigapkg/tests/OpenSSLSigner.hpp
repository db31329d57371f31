/*
 * Makes an Ed25519 key pair with the `openssl` tool at construction, then signs texts with it on
 * request. The constructor writes the private key to a PEM file and derives the public key from
 * it; `sign` reads that file again for each signature. Key and signatures are handed out as Base64
 * text, the form the package's own `verify` takes.
 */
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "amigapkg/signing/Base64.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace PackageTestBytes {

// An Ed25519 key made and used by the OpenSSL command line, so our verification meets an
// independent signer. The key and the files it signs live in `folder`.
struct OpenSSLSigner {
    explicit OpenSSLSigner(const std::filesystem::path& folder) : key(folder / "key.pem") {
        std::filesystem::create_directories(folder);
        OrvaneTesting::runTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()},
                               "openssl");
        const auto der = folder / "pub.der";
        OrvaneTesting::runTool(
            {"openssl", "pkey", "-in", key.string(), "-pubout", "-outform", "DER", "-out", der.string()},
            "openssl");
        const auto bytes = OrvaneTesting::readFile(der);
        // The DER form ends with the raw 32-byte point, so the last 32 bytes are the public key.
        publicKeyBase64 = AmigaPkg::base64Encode(std::vector<uint8_t>(bytes.end() - 32, bytes.end()));
    }

    // Each call overwrites `data` and `sig` beside the key, so calls on one folder must not
    // overlap.
    std::string sign(const std::string& text) const {
        const auto in = key.parent_path() / "data";
        const auto out = key.parent_path() / "sig";
        OrvaneTesting::writeText(in, text);
        const auto r = OrvaneTesting::runTool({"openssl", "pkeyutl", "-sign", "-inkey", key.string(),
                                               "-rawin", "-in", in.string(), "-out", out.string()},
                                              "openssl");
        if (r.exitCode != 0)
            throw std::runtime_error("openssl sign failed: " + r.err);
        return AmigaPkg::base64Encode(OrvaneTesting::readFile(out));
    }

    std::filesystem::path key;
    std::string publicKeyBase64;
};

} // namespace PackageTestBytes
