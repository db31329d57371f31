#include "diskkit/volume/CopySource.hpp"

#include <sys/stat.h>

#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "diskkit/volume/HostFileReadAhead.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

CopySourceFile::CopySourceFile(Bytes bytes, uint32_t protectionBits) : protection(protectionBits) {
    auto held = std::make_shared<const Bytes>(std::move(bytes));
    data = *held;
    owner = std::move(held);
}

CopySourceFile::CopySourceFile(ByteView view, uint32_t protectionBits)
    : data(view), protection(protectionBits) {}

CopySourceFile::CopySourceFile(ByteView view, std::shared_ptr<const void> keeper, uint32_t protectionBits)
    : data(view), owner(std::move(keeper)), protection(protectionBits) {}

namespace {

// One copy's read-ahead, shared by every item of the host tree.
struct HostSourceReadAhead {
    explicit HostSourceReadAhead(std::optional<HostFileIdentity> image) : readAhead(image) {}
    HostFileReadAhead readAhead;
    // Who watches the reads the copy does itself (the large files), on its own thread.
    CopyReadProgress onRead;
};

// A folder's queued files; the folder's items hold it, so what they did not take is given up
// when the copy is done with the folder.
struct HostQueuedFolder {
    HostQueuedFolder(HostFileReadAhead& readAhead, std::vector<std::string> files)
        : folder(readAhead.queue(std::move(files))) {}
    HostFileReadAhead::Folder folder;
};

class HostSourceItem : public CopySourceItem {
public:
    // `path` as a plain string: a tree copy makes one per entry, and a path's parsing into
    // components cost more than the rest of an entry's bookkeeping.
    HostSourceItem(std::shared_ptr<HostSourceReadAhead> shared, std::string path, std::string name,
                   bool listedAsFile)
        : shared_(std::move(shared)), path_(std::move(path)), name_(std::move(name)),
          listedAsFile_(listedAsFile) {}

    const std::string& name() const override { return name_; }
    std::string location() const override { return path_; }
    bool listedAsFile() const override { return listedAsFile_; }

    // One status answers what kind of item it is, whether it is the image itself, the folder
    // identity and the execute bits. A file read ahead comes opened, its status taken from the
    // open file; anything else is looked at before it is opened.
    Kind kind() override {
        if (queued_) {
            file_ = queued_->folder.take(queuedIndex_);
            queued_.reset();
        }
        if (file_) {
            info_ = file_->status();
        } else if (::stat(path_.c_str(), &info_) != 0) {
            throw AmigaDiskError::pathNotFound(path_);
        }
        if (S_ISDIR(info_.st_mode)) {
            return Kind::folder;
        }
        if (!S_ISREG(info_.st_mode)) {
            throw fs::filesystem_error("not a regular file or folder", path_,
                                       std::make_error_code(std::errc::not_supported));
        }
        return Kind::file;
    }

    bool isHostFile(const std::optional<HostFileIdentity>& image) const override {
        return image && S_ISREG(info_.st_mode) &&
               HostFileIdentity{static_cast<int64_t>(info_.st_dev), static_cast<uint64_t>(info_.st_ino)} ==
                   *image;
    }

    std::optional<std::pair<int64_t, uint64_t>> folderIdentity() const override {
        return std::pair<int64_t, uint64_t>{static_cast<int64_t>(info_.st_dev),
                                            static_cast<uint64_t>(info_.st_ino)};
    }

    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        // The listing's own type needs no system call; links and unknown types are looked at
        // when their turn comes.
        std::vector<HostFolderEntry> entries = shared_->readAhead.list(path_);
        const std::string prefix = path_.empty() || path_.back() == '/' ? path_ : path_ + '/';
        std::vector<std::unique_ptr<CopySourceItem>> items;
        items.reserve(entries.size());
        std::vector<std::string> folders;
        for (HostFolderEntry& entry : entries) {
            std::string child = prefix + entry.name;
            if (entry.folder) {
                folders.push_back(child);
            }
            items.push_back(std::make_unique<HostSourceItem>(shared_, std::move(child), std::move(entry.name),
                                                             entry.file));
        }
        // The walker lists the subfolders after this folder's files: the helpers list them meanwhile.
        shared_->readAhead.listAhead(std::move(folders));
        return items;
    }

    void willRead(const std::vector<CopySourceItem*>& files) override {
        std::vector<HostSourceItem*> hostFiles;
        std::vector<std::string> paths;
        for (CopySourceItem* file : files) {
            if (auto* hostFile = dynamic_cast<HostSourceItem*>(file)) {
                hostFiles.push_back(hostFile);
                paths.push_back(hostFile->path_);
            }
        }
        const auto queued = std::make_shared<HostQueuedFolder>(shared_->readAhead, std::move(paths));
        for (size_t k = 0; k < hostFiles.size(); ++k) {
            hostFiles[k]->queued_ = queued;
            hostFiles[k]->queuedIndex_ = k;
        }
    }

    CopySourceFile read(bool applyUaeMetadata) override {
        if (!file_) {
            file_ = std::make_unique<HostFileToCopy>(path_);
        }
        auto [data, owner] = file_->readShared(shared_->onRead);
        std::optional<uint32_t> protection;
        if (applyUaeMetadata) {
            protection = UaeMetafile::load(fs::path(path_));
        }
        if (!protection) {
            protection = protectionFromHostMode(file_->status().st_mode, data);
        }
        return CopySourceFile(data, std::move(owner), *protection);
    }

    void watchReads(CopyReadProgress onRead) override { shared_->onRead = std::move(onRead); }

private:
    std::shared_ptr<HostSourceReadAhead> shared_;
    std::string path_;
    std::string name_;
    bool listedAsFile_;
    struct stat info_ {};
    std::unique_ptr<HostFileToCopy> file_;
    std::shared_ptr<HostQueuedFolder> queued_;
    size_t queuedIndex_ = 0;
};

} // namespace

std::unique_ptr<CopySourceItem> hostCopySource(const fs::path& path, std::optional<HostFileIdentity> image) {
    return std::make_unique<HostSourceItem>(std::make_shared<HostSourceReadAhead>(image), path.native(),
                                            path.filename().string(), false);
}

} // namespace DiskKit
