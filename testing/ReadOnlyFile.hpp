#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace OrvaneTesting {

// An existing file nothing can open for writing, whoever runs the test: permissions alone do not
// stop root, so as root the file is bind-mounted read-only onto itself (unmounted on destruction);
// otherwise its write permissions are taken away. It can still be read.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::filesystem::path file);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const std::filesystem::path& path() const { return file_; }
    // Why the file could not be made read-only here; none when it is.
    const std::optional<std::string>& unavailableReason() const { return whyNot_; }

private:
    std::filesystem::path file_;
    bool mounted_ = false;
    std::optional<std::string> whyNot_;
};

} // namespace OrvaneTesting

// Skips the test, with the reason, when `file` (a ReadOnlyFile) could not be made.
#define ORVANE_REQUIRE_READ_ONLY_FILE(file)                                                                  \
    do {                                                                                                     \
        if (const auto& whyNot = (file).unavailableReason())                                                 \
            GTEST_SKIP() << *whyNot;                                                                         \
    } while (false)
