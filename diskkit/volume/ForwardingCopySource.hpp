#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/volume/CopySource.hpp"

namespace DiskKit {

// An item that passes every call on to the item it wraps, for wrappers that change one thing a
// copy sees (names, counts, which items are taken) and override only that. Its list() gives items
// of the wrapper's own kind, each wrapping one of the inner folder's items: the walker hands those
// back to willRead, which passes on the ones they wrap.
class ForwardingCopySourceItem : public CopySourceItem {
public:
    explicit ForwardingCopySourceItem(std::unique_ptr<CopySourceItem> inner) : inner_(std::move(inner)) {}

    const std::string& name() const override { return inner_->name(); }
    std::string location() const override { return inner_->location(); }
    bool listedAsFile() const override { return inner_->listedAsFile(); }
    Kind kind() override { return inner_->kind(); }
    bool isHostFile(const std::optional<HostFileIdentity>& image) const override {
        return inner_->isHostFile(image);
    }
    std::optional<std::pair<int64_t, uint64_t>> folderIdentity() const override {
        return inner_->folderIdentity();
    }
    void willRead(const std::vector<CopySourceItem*>& files) override {
        std::vector<CopySourceItem*> inner;
        inner.reserve(files.size());
        for (CopySourceItem* file : files)
            inner.push_back(static_cast<ForwardingCopySourceItem*>(file)->inner_.get());
        inner_->willRead(inner);
    }
    CopySourceFile read(bool applyUaeMetadata) override { return inner_->read(applyUaeMetadata); }
    void watchReads(CopyReadProgress onRead) override { inner_->watchReads(std::move(onRead)); }

protected:
    CopySourceItem& inner() const { return *inner_; }

private:
    std::unique_ptr<CopySourceItem> inner_;
};

} // namespace DiskKit
