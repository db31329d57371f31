#pragma once

// A build of the real program, run as a script runs it beside an open window: the shipped blank
// profile written to `image` by `Orvane --build-profile`, which moves a new file to that name.
// For the test binaries that know the program and the shipped profiles.

#include <gtest/gtest.h>

#include <filesystem>

#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "testing/PeerTool.hpp"

namespace OrvaneCoreTesting {

inline void rebuildWithOrvane(const std::filesystem::path& image) {
    const auto run = OrvaneTesting::runTool(
        headlessOrvane({"--build-profile", std::string(ORVANE_PROFILES_DIR) + "/blank-emulator.json",
                        "--output", image.string()}),
        "orvane (build the Orvane target)", 300);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
}

} // namespace OrvaneCoreTesting
