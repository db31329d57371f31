#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace OrvaneTesting {

// What FS-UAE made of a configuration file: its log up to the end of the UAE configuration (the
// emulator is stopped there) and the resolved configuration it wrote.
struct FsUaeReading {
    std::string log;
    std::string debugUae;

    // The values of every `set option "KEY" to "VALUE" (result: R)` line for KEY, in order, with
    // R appended after a tab.
    std::vector<std::string> options(const std::string& key) const;
    bool hasFailedOption() const;
};

// Runs `fs-uae --headless=1 FILE` with HOME in a fresh folder, under a time-out; fails (throws)
// naming the Debian package when FS-UAE is missing.
FsUaeReading readWithFsUae(const std::filesystem::path& configFile);

// Starts FS-UAE on `configFile`, with `options` ("--key=value", which come over the file's keys)
// after it, headless (no display at all), HOME in a fresh folder, and ends it (SIGTERM, on which it
// writes its hard drives back) once `done()` answers true, asked five times a second, or waits for
// it to end by itself. A loaded machine runs the emulator slowly, not wrongly, so nothing is judged
// by how fast it goes: only a run that has neither ended nor answered `done()` after `hangLimit`
// (a hang guard of several minutes, see testing/HangLimit.hpp) is ended as a hang.
// Answers FS-UAE's log and whether `done()` held; throws naming the Debian package when FS-UAE is
// missing.
struct FsUaeBoot {
    std::string log;
    bool done = false;
    bool hung = false; // ended at `hangLimit`, neither done nor ended by itself
};
FsUaeBoot bootWithFsUae(const std::filesystem::path& configFile, const std::vector<std::string>& options,
                        const std::function<bool()>& done, std::chrono::milliseconds hangLimit);

// A ".uae" file's key=value lines as `uae_KEY = VALUE` lines of an ".fs-uae" file, so that FS-UAE
// judges each one with its UAE option parser.
std::string uaeAsFsUaePassThrough(const std::string& uaeText);

} // namespace OrvaneTesting
