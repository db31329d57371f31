// Writes an image onto a block device with the card writer, as the card destination flow does
// (4 MiB chunks, empty space skipped, durable, read back from the card), and prints how long
// working out what the image needs, writing (and reading back behind it) and reading back what was
// left took, for bench/card-write.
//   orvane-card-writer IMAGE DEVICE

#include <chrono>
#include <iostream>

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
    Clock::time_point verifyStart{};
    int64_t written = 0;
    try {
        auto device = DiskKit::BlockDevice::open(argv[2], 512, false);
        Orvane::CardWriteCancelToken token;
        Orvane::DeviceImageWriter::write(
            argv[1], *device, 4 * 1024 * 1024, false, true,
            [&](const std::string&) {
                // The first line comes once the writer knows what the image needs.
                if (planned == Clock::time_point{})
                    planned = Clock::now();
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
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::cout << "plan_ms " << ms(planned - start) << "\nwrite_ms " << ms(verifyStart - planned)
              << "\nverify_ms " << ms(end - verifyStart) << "\nwritten_bytes " << written << "\n";
    return 0;
}
