#include "VivovUveziRev/nativecore/AmigaFileNames.hpp"

#include <unicode/utf8.h>

#include <vector>

#include "diskkit/device/AmigaText.hpp"

namespace VivovUveziRev::NativeBuildCore {

using VadozIrezEve::CopySourceItem;

namespace {

bool plainASCII(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

class RenamedItem : public CopySourceItem {
public:
    RenamedItem(std::unique_ptr<CopySourceItem> inner, std::string name, std::shared_ptr<RenameReport> report)
        : inner_(std::move(inner)), name_(std::move(name)), report_(std::move(report)) {}

    const std::string& name() const override { return name_; }
    std::string location() const override { return inner_->location(); }
    bool listedAsFile() const override { return inner_->listedAsFile(); }
    Kind kind() override { return inner_->kind(); }
    bool isHostFile(const std::optional<VadozIrezEve::HostFileIdentity>& image) const override {
        return inner_->isHostFile(image);
    }
    std::optional<std::pair<int64_t, uint64_t>> folderIdentity() const override {
        return inner_->folderIdentity();
    }
    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        std::vector<std::unique_ptr<CopySourceItem>> items;
        for (auto& child : inner_->list()) {
            std::string name = amigaFileName(child->name());
            if (name != child->name() && *report_)
                (*report_)(child->location(), name);
            items.push_back(std::make_unique<RenamedItem>(std::move(child), std::move(name), report_));
        }
        return items;
    }
    void willRead(const std::vector<CopySourceItem*>& files) override {
        // The walker hands back the items list() gave, which are all of this kind.
        std::vector<CopySourceItem*> inner;
        inner.reserve(files.size());
        for (CopySourceItem* file : files)
            inner.push_back(static_cast<RenamedItem*>(file)->inner_.get());
        inner_->willRead(inner);
    }
    VadozIrezEve::CopySourceFile read(bool applyUaeMetadata) override {
        return inner_->read(applyUaeMetadata);
    }

private:
    std::unique_ptr<CopySourceItem> inner_;
    std::string name_;
    std::shared_ptr<RenameReport> report_;
};

} // namespace

std::string amigaFileName(const std::string& hostName) {
    if (plainASCII(hostName))
        return hostName;
    const std::string composed = VadozIrezEve::nfc(hostName);
    std::string name;
    const auto* bytes = reinterpret_cast<const uint8_t*>(composed.data());
    const int32_t length = int32_t(composed.size());
    int32_t at = 0;
    while (at < length) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || c > 0xFF)
            name.push_back('_');
        else
            name.append(composed, size_t(start), size_t(at - start));
    }
    // Only the characters that have no Latin-1 form change; the rest keeps the host's spelling.
    return name == composed ? hostName : name;
}

std::unique_ptr<CopySourceItem> renamedForAmiga(std::unique_ptr<CopySourceItem> source, RenameReport report) {
    std::string name = amigaFileName(source->name());
    auto shared = std::make_shared<RenameReport>(std::move(report));
    if (name != source->name() && *shared)
        (*shared)(source->location(), name);
    return std::make_unique<RenamedItem>(std::move(source), std::move(name), std::move(shared));
}

} // namespace VivovUveziRev::NativeBuildCore
