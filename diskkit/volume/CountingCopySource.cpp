#include "diskkit/volume/CountingCopySource.hpp"

#include <utility>
#include <vector>

#include "diskkit/volume/ForwardingCopySource.hpp"

namespace DiskKit {

namespace {

struct Tally {
    CopySourceProgress done;
    std::function<void(const CopySourceProgress&)> onFile;
};

class CountingItem : public ForwardingCopySourceItem {
public:
    CountingItem(std::unique_ptr<CopySourceItem> inner, std::shared_ptr<Tally> tally)
        : ForwardingCopySourceItem(std::move(inner)), tally_(std::move(tally)) {}

    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        auto items = inner().list();
        std::vector<std::unique_ptr<CopySourceItem>> counted;
        counted.reserve(items.size());
        for (auto& item : items)
            counted.push_back(std::make_unique<CountingItem>(std::move(item), tally_));
        return counted;
    }

    CopySourceFile read(bool applyUaeMetadata) override {
        CopySourceFile file = inner().read(applyUaeMetadata);
        ++tally_->done.files;
        tally_->done.bytes += static_cast<int64_t>(file.data.size());
        if (tally_->onFile)
            tally_->onFile(tally_->done);
        return file;
    }

private:
    std::shared_ptr<Tally> tally_;
};

} // namespace

std::unique_ptr<CopySourceItem>
countingCopySource(std::unique_ptr<CopySourceItem> source,
                   std::function<void(const CopySourceProgress&)> onProgress) {
    auto tally = std::make_shared<Tally>();
    tally->onFile = std::move(onProgress);
    if (tally->onFile) {
        // The source holds the tally from here; the tally holds nothing of the source.
        source->watchReads([tally](int64_t bytesOfFileRead) {
            tally->onFile({tally->done.files, tally->done.bytes + bytesOfFileRead});
        });
    }
    return std::make_unique<CountingItem>(std::move(source), std::move(tally));
}

} // namespace DiskKit
