#include "fleetkit/fleet/VncPassword.hpp"

#include <stdexcept>

#include <openssl/rand.h>

namespace FleetKit {

std::string VncPassword::makeRandom() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr size_t letters = sizeof alphabet - 1; // 62
    std::string password;
    while (password.size() < 8) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            throw std::runtime_error("the system's random source failed");
        if (byte < 248) // 4 × 62: drop the rest so that every character is equally likely
            password.push_back(alphabet[byte % letters]);
    }
    return password;
}

std::string VncPassword::get(FleetSecrets& secrets) {
    const auto read = secrets.read(account);
    if (read.status == FleetSecretRead::Status::found)
        return read.value;
    if (read.status == FleetSecretRead::Status::failed)
        throw std::runtime_error("cannot read the VNC password from the keychain: " + read.reason);
    const std::string password = makeRandom();
    const auto written = secrets.write(password, account);
    if (!written.ok)
        throw std::runtime_error("cannot keep the VNC password in the keychain: " + written.reason);
    return password;
}

} // namespace FleetKit
