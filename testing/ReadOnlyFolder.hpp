#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace OrvaneTesting {

// A folder nothing can be created in, whoever runs the test: permissions alone do not stop root,
// so as root it is a small read-only tmpfs mounted there (unmounted on destruction); otherwise
// the folder's write permission is taken away.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    // Why the folder could not be made read-only here; none when it is.
    const std::optional<std::string>& unavailableReason() const { return whyNot_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::optional<std::string> whyNot_;
};

} // namespace OrvaneTesting

// Skips the test, with the reason, when `folder` (a ReadOnlyFolder) could not be made.
#define ORVANE_REQUIRE_READ_ONLY_FOLDER(folder)                                                              \
    do {                                                                                                     \
        if (const auto& whyNot = (folder).unavailableReason())                                               \
            GTEST_SKIP() << *whyNot;                                                                         \
    } while (false)
