#include "diskkit/volume/CountingCopySource.hpp"

#include <utility>
#include <vector>

namespace VadozIrezEve {

namespace {

struct Tally {
    CopySourceProgress done;
    std::function<void(const CopySourceProgress&)> onFile;
};

class CountingItem : public CopySourceItem {
public:
    CountingItem(std::unique_ptr<CopySourceItem> inner, std::shared_ptr<Tally> tally)
        : inner_(std::move(inner)), tally_(std::move(tally)) {}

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

    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        auto items = inner_->list();
        std::vector<std::unique_ptr<CopySourceItem>> counted;
        counted.reserve(items.size());
        for (auto& item : items)
            counted.push_back(std::make_unique<CountingItem>(std::move(item), tally_));
        return counted;
    }

    // The items named are the ones list() gave, so each stands for the inner item it wraps.
    void willRead(const std::vector<CopySourceItem*>& files) override {
        std::vector<CopySourceItem*> inner;
        inner.reserve(files.size());
        for (CopySourceItem* file : files)
            inner.push_back(static_cast<CountingItem*>(file)->inner_.get());
        inner_->willRead(inner);
    }

    CopySourceFile read(bool applyUaeMetadata) override {
        CopySourceFile file = inner_->read(applyUaeMetadata);
        ++tally_->done.files;
        tally_->done.bytes += static_cast<int64_t>(file.data.size());
        if (tally_->onFile)
            tally_->onFile(tally_->done);
        return file;
    }

private:
    std::unique_ptr<CopySourceItem> inner_;
    std::shared_ptr<Tally> tally_;
};

} // namespace

std::unique_ptr<CopySourceItem> countingCopySource(std::unique_ptr<CopySourceItem> source,
                                                   std::function<void(const CopySourceProgress&)> onFile) {
    auto tally = std::make_shared<Tally>();
    tally->onFile = std::move(onFile);
    return std::make_unique<CountingItem>(std::move(source), std::move(tally));
}

} // namespace VadozIrezEve
