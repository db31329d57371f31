/*
 * Computes the VNC password response in two steps: vncAuthKey turns the password into a DES key,
 * and vncAuthResponse encrypts the challenge under it with a cipher that is fetched once and then
 * shared by later calls.
 */
#include "fleetkit/rfb/VncAuth.hpp"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace FleetKit {

namespace {

// DES lives in OpenSSL's legacy provider, which the default library context does not load. A
// private context loads it here only, so nothing else in the process gets legacy ciphers.
EVP_CIPHER* desEcb() {
    // The static initialiser runs once, even with several threads calling; a failed fetch is
    // remembered too, so later calls throw again without retrying.
    static EVP_CIPHER* cipher = [] {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (!context || !OSSL_PROVIDER_load(context, "legacy") || !OSSL_PROVIDER_load(context, "default"))
            return static_cast<EVP_CIPHER*>(nullptr);
        return EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
    }();
    if (!cipher)
        throw std::runtime_error("DES is not available: OpenSSL's legacy provider is missing");
    return cipher;
}

} // namespace

std::array<uint8_t, 8> vncAuthKey(const std::string& password) {
    std::array<uint8_t, 8> key{};
    for (size_t i = 0; i < key.size() && i < password.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(password[i]);
        uint8_t reversed = 0;
        // Bit 0 moves to bit 7 and so on: "A", 0x41, becomes 0x82.
        for (int bit = 0; bit < 8; ++bit)
            reversed |= uint8_t(((byte >> bit) & 1) << (7 - bit));
        key[i] = reversed;
    }
    return key;
}

std::array<uint8_t, 16> vncAuthResponse(const std::array<uint8_t, 16>& challenge,
                                        const std::string& password) {
    const auto key = vncAuthKey(password);
    std::array<uint8_t, 16> out{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    int tail = 0;
    // Padding must be off before the update: with it, the final step would add a ninth-to-last
    // block beyond the 16 bytes that out holds.
    const bool ok =
        ctx && EVP_EncryptInit_ex2(ctx, desEcb(), key.data(), nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_EncryptUpdate(ctx, out.data(), &written, challenge.data(), int(challenge.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, out.data() + written, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || written + tail != 16)
        throw std::runtime_error("DES encryption failed");
    return out;
}

} // namespace FleetKit
