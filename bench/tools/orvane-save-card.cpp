// Saves a whole card (or disk) into a sparse image file as "Save Card as Image" does (4 MiB
// chunks read in turn, all-zero chunks left out, the file synced before it takes its name), and
// prints how long that took and how much it wrote, for bench/card-save.
//   orvane-save-card DEVICE OUT

#include <chrono>
#include <iostream>

#include "buildkit/inspect/CardImageReader.hpp"
#include "diskkit/device/BlockDevice.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: orvane-save-card DEVICE OUT\n";
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int64_t written = 0;
    try {
        auto device = DiskKit::BlockDevice::open(argv[1], 512, true);
        const auto plan = BuildKit::CardImageReader::wholeDiskPlan(*device);
        written = BuildKit::CardImageReader::save(*device, plan, argv[2], {});
    } catch (const std::exception& error) {
        std::cerr << "orvane-save-card: " << error.what() << "\n";
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::cout << "save_ms " << ms << "\nwritten_bytes " << written << "\n";
    return 0;
}
