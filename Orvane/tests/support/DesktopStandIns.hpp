#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/desktop/Reveal.hpp"

namespace AppCoreTestSupport {

// A disk list that answers what the test put in it (filtered by nothing: the view model filters).
class FixedDiskService : public Orvane::DiskService {
public:
    explicit FixedDiskService(std::vector<Orvane::Disk> disks = {}) : disks_(std::move(disks)) {}
    std::vector<Orvane::Disk> listDisks() override {
        std::lock_guard lock(mutex_);
        ++calls_;
        return disks_;
    }
    void setDisks(std::vector<Orvane::Disk> disks) {
        std::lock_guard lock(mutex_);
        disks_ = std::move(disks);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Orvane::Disk> disks_;
    int calls_ = 0;
};

// Remembers what it was asked to show instead of opening a file manager.
class RecordingReveal : public Orvane::Reveal {
public:
    void revealFile(const std::filesystem::path& file) override { shown.emplace_back("file", file); }
    void revealFolder(const std::filesystem::path& folder) override { shown.emplace_back("folder", folder); }
    std::vector<std::pair<std::string, std::filesystem::path>> shown;
};

} // namespace AppCoreTestSupport
