/*
 * Runs FS-UAE headless with a throwaway HOME and turns its log into something a test can check. In
 * both runs the calling thread blocks in runTool while a watcher thread polls for a condition and
 * asks for a stop through the stop source whose token the run holds, so an early end comes back as
 * an expected `stopped` error. The log is read for the result only after the run has ended, while
 * the temporary home still exists.
 */
#include "Orvane/tests/support/FsUaeRun.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Orvane/core/desktop/PipeBuffer.hpp"
#include "testing/TestText.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

std::vector<std::string> FsUaeReading::options(const std::string& key) const {
    std::vector<std::string> out;
    const std::string prefix = "set option \"" + key + "\" to \"";
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        // Searched from the end, so a value that itself contains the marker text stays whole.
        const auto valueEnd = line.rfind("\" (result: ");
        if (valueEnd == std::string::npos || valueEnd < prefix.size())
            continue;
        // `set option "k" to "v" (result: 1)` gives `v`, a tab and `1`: the marker is 11
        // characters long, and the 12 taken off the length also drops the closing bracket.
        out.push_back(line.substr(prefix.size(), valueEnd - prefix.size()) + "\t" +
                      line.substr(valueEnd + 11, line.size() - valueEnd - 12));
    }
    return out;
}

bool FsUaeReading::hasFailedOption() const {
    return log.find("(result: 0)") != std::string::npos || log.find("Option failed") != std::string::npos;
}

FsUaeReading readWithFsUae(const fs::path& configFile) {
    requireTool("fs-uae", "fs-uae");
    TempDir home;
    const fs::path logFile = home / "FS-UAE/Cache/Logs/fs-uae.log.txt";
    // Declared before the watcher, like the home folder: the jthread's destructor joins first, so
    // both outlive the thread that uses them, also when an exception leaves this function.
    std::stop_source stop;
    // FS-UAE runs its emulation after configuring it (and may crash there): it is stopped as soon
    // as the configuration is logged.
    std::jthread watcher([&](std::stop_token done) {
        while (!done.stop_requested()) {
            if (fileText(logFile).find("end of uae configuration") != std::string::npos) {
                stop.request_stop();
                return;
            }
            // clock-ok: paces the look at the log
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Orvane::ToolRunOptions options;
    options.timeout = OrvaneTesting::hangLimit();
    options.stopToken = stop.get_token();
    options.killGrace = std::chrono::milliseconds(500);
    options.extraEnvironment = {{"HOME", home.path().string()}, {"SDL_AUDIODRIVER", "dummy"}};
    try {
        Orvane::runTool("/usr/bin/fs-uae", {"--headless=1", configFile.string()}, true, 1 << 20, options);
    } catch (const Orvane::ToolRunError& e) {
        if (e.kind() != Orvane::ToolRunError::Kind::stopped)
            throw;
    }
    watcher.request_stop();
    FsUaeReading reading{fileText(logFile), fileText(home / "FS-UAE/Cache/Logs/debug.uae")};
    const auto end = reading.log.find("end of uae configuration");
    if (end == std::string::npos)
        throw std::runtime_error("FS-UAE never finished reading " + configFile.string() + ":\n" +
                                 reading.log);
    // Whatever the emulation logged between the marker and the stop is cut off, so it cannot count
    // as a failed option.
    reading.log.resize(end);
    return reading;
}

FsUaeBoot bootWithFsUae(const fs::path& configFile, const std::vector<std::string>& options,
                        const std::function<bool()>& done, std::chrono::milliseconds hangLimit) {
    requireTool("fs-uae", "fs-uae");
    TempDir home;
    std::stop_source stop;
    std::atomic<bool> held = false;
    std::jthread watcher([&](std::stop_token ended) {
        while (!ended.stop_requested()) {
            // Runs on the watcher thread while the caller is blocked in runTool, so the callback
            // must not depend on the calling thread.
            if (done()) {
                held = true;
                stop.request_stop();
                return;
            }
            // clock-ok: paces the look at what the emulated machine left; decides nothing
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    Orvane::ToolRunOptions run;
    run.timeout = hangLimit;
    run.stopToken = stop.get_token();
    // It writes what it holds of its hard drives back to their files as it quits on SIGTERM.
    run.killGrace = std::chrono::seconds(20);
    run.extraEnvironment = {{"HOME", home.path().string()}, {"SDL_AUDIODRIVER", "dummy"}};
    std::vector<std::string> args{"--headless=1", configFile.string()};
    args.insert(args.end(), options.begin(), options.end());
    bool hung = false;
    try {
        Orvane::runTool("/usr/bin/fs-uae", args, true, 1 << 20, run);
    } catch (const Orvane::ToolRunError& e) {
        if (e.kind() == Orvane::ToolRunError::Kind::timedOut)
            hung = true;
        else if (e.kind() != Orvane::ToolRunError::Kind::stopped)
            throw;
    }
    watcher.request_stop();
    // A last `done()` may still be under way when FS-UAE ends by itself; joining lets it finish,
    // so `held` is final and the callback is not called after the return.
    watcher.join();
    return {fileText(home / "FS-UAE/Cache/Logs/fs-uae.log.txt"), held, hung};
}

std::string uaeAsFsUaePassThrough(const std::string& uaeText) {
    std::string out = "[fs-uae]\n";
    std::istringstream in(uaeText);
    for (std::string line; std::getline(in, line);) {
        // Only the first equals sign splits: `a=b=c` becomes `uae_a = b=c`. A line without one,
        // even a blank line, throws.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("not a key=value line: " + line);
        out += "uae_" + line.substr(0, eq) + " = " + line.substr(eq + 1) + "\n";
    }
    return out;
}

} // namespace OrvaneTesting
