#pragma once

// Shared by the native core tests: a log that keeps its lines, stand-ins for the install media
// and the PFS3 handler, the errors the core throws.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

namespace NativeCoreTestSupport {

namespace fs = std::filesystem;

struct Logged {
    std::vector<std::string> lines;
    BuildKit::BuildLog log() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    bool has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string text() const {
        std::string out;
        for (const auto& line : lines)
            out += line + "\n";
        return out;
    }
};

// Points the temporary directory at a folder of the test, so that leftovers show.
class ScopedTemporaryDirectory {
public:
    explicit ScopedTemporaryDirectory(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        fs::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTemporaryDirectory() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
    ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

private:
    std::optional<std::string> old_;
};

// The error `f` throws; a test failure (and a placeholder) when it throws none.
template <typename F> BuildKit::NativeBuildEngineError nativeErrorOf(F&& f) {
    try {
        f();
    } catch (const BuildKit::NativeBuildEngineError& error) {
        return error;
    }
    ADD_FAILURE() << "no NativeBuildEngineError thrown";
    return BuildKit::NativeBuildEngineError::buildFailed("<nothing thrown>");
}

// The detail of the layout error `f` throws.
template <typename F> std::string layoutErrorOf(F&& f) {
    const auto error = nativeErrorOf(std::forward<F>(f));
    EXPECT_EQ(error.kind(), BuildKit::NativeBuildEngineError::Kind::layoutError) << error.what();
    return error.detail();
}

inline DiskKit::Bytes fastFileSystem(const std::string& version) {
    return OrvaneTesting::handlerBinary("$VER: FastFileSystem " + version);
}

// A folder holding Workbench3.2.adf with L/FastFileSystem of that version.
inline fs::path adfFolder(const fs::path& folder, const std::string& version = "46.1") {
    fs::create_directories(folder);
    OrvaneTesting::makeAdf(folder / "Workbench3.2.adf", "Workbench3.2",
                           {{"L/FastFileSystem", fastFileSystem(version)}});
    return folder;
}

// A stand-in for the PFS3 handler file: a load file with its version string.
inline fs::path pfs3Handler(const fs::path& path) {
    OrvaneTesting::writeFile(path, OrvaneTesting::handlerBinary("$VER: pfs3aio 19.2 (1.1.2021)"));
    return path;
}

inline std::vector<std::string> partitionArgs(std::initializer_list<std::string> specs) {
    std::vector<std::string> out;
    for (const auto& spec : specs) {
        out.push_back("--partition");
        out.push_back(spec);
    }
    return out;
}

} // namespace NativeCoreTestSupport
