// Writes an image onto a block device with the card writer, as the card destination flow does
// (4 MiB chunks, empty space skipped, the card's capacity proven first, durable, read back from
// the card), and prints how long working out what the image needs, proving the capacity, writing
// (and reading back behind it) and reading back what was left took, for bench/card-write.
//   orvane-card-writer IMAGE DEVICE

#include <chrono>
#include <iostream>
#include <sstream>

#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: orvane-card-writer IMAGE DEVICE\n";
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point planned{};
    Clock::time_point probed{};
    Clock::time_point verifyStart{};
    int64_t written = 0;
    int64_t markers = 0;
    try {
        auto device = DiskKit::BlockDevice::open(argv[2], 512, false);
        Orvane::CardWriteCancelToken token;
        Orvane::DeviceImageWriter::write(
            argv[1], *device, 4 * 1024 * 1024, false, true,
            [&](const std::string& line) {
                // The writer says how much it writes once it knows what the image needs, then
                // runs the capacity probe, which says how many test blocks held.
                if (line.starts_with("Writing ")) {
                    planned = Clock::now();
                } else if (line.starts_with("The card stores what it claims: ")) {
                    probed = Clock::now();
                    std::istringstream(line.substr(32)) >> markers;
                }
            },
            [&](const Orvane::DeviceImageWriter::Progress& report) {
                if (report.verifying && verifyStart == Clock::time_point{}) {
                    verifyStart = Clock::now();
                    written = report.bytesWritten;
                }
            },
            token);
    } catch (const std::exception& error) {
        std::cerr << "orvane-card-writer: " << error.what() << "\n";
        return 1;
    }
    const auto end = Clock::now();
    if (probed == Clock::time_point{})
        probed = planned;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::cout << "plan_ms " << ms(planned - start) << "\nprobe_ms " << ms(probed - planned)
              << "\nprobe_markers " << markers << "\nwrite_ms " << ms(verifyStart - probed) << "\nverify_ms "
              << ms(end - verifyStart) << "\nwritten_bytes " << written << "\n";
    return 0;
}
