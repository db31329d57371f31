#include "VivovUveziRev/nativecore/AmigaFileNames.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSNames.hpp"

namespace VivovUveziRev::NativeBuildCore {

using VadozIrezEve::CopySourceItem;

namespace {

bool plainASCII(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The key under which a volume files a name: names with one key are one name there. Folded as
// the international volumes fold (Latin-1 letters too), which takes for one every pair of names
// that any Amiga volume takes for one.
std::string volumeKey(const std::string& name) {
    VadozIrezEve::Bytes storage;
    std::string key;
    for (const uint8_t byte : VadozIrezEve::ffsLatin1Name(name, storage))
        key.push_back(static_cast<char>(VadozIrezEve::ffsToUpper(byte, true)));
    return key;
}

// `name` with a number before its extension: "Caf_.txt", 2 gives "Caf__2.txt".
std::string numbered(const std::string& name, int number) {
    const size_t dot = name.rfind('.');
    const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + "_" + std::to_string(number) + name.substr(stem);
}

std::vector<std::unique_ptr<CopySourceItem>> renamedItems(CopySourceItem& folder,
                                                          const std::shared_ptr<RenameReport>& report);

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
    std::vector<std::unique_ptr<CopySourceItem>> list() override { return renamedItems(*inner_, report_); }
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

std::vector<std::unique_ptr<CopySourceItem>> renamedItems(CopySourceItem& folder,
                                                          const std::shared_ptr<RenameReport>& report) {
    std::vector<std::unique_ptr<CopySourceItem>> children = folder.list();
    std::vector<std::string> hostNames;
    hostNames.reserve(children.size());
    for (const auto& child : children)
        hostNames.push_back(child->name());
    std::vector<std::string> names = amigaNamesInFolder(hostNames);
    // Reported in the order of the host names, as the numbers were given.
    std::vector<size_t> renamed;
    for (size_t i = 0; i < children.size(); ++i)
        if (names[i] != hostNames[i])
            renamed.push_back(i);
    std::sort(renamed.begin(), renamed.end(),
              [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });
    if (*report)
        for (const size_t i : renamed)
            (*report)(children[i]->location(), names[i]);
    std::vector<std::unique_ptr<CopySourceItem>> items;
    items.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i)
        items.push_back(std::make_unique<RenamedItem>(std::move(children[i]), std::move(names[i]), report));
    return items;
}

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

std::vector<std::string> amigaNamesInFolder(const std::vector<std::string>& hostNames) {
    std::vector<std::string> names;
    names.reserve(hostNames.size());
    // A new name must not be one the folder already holds, nor one given to another item:
    // the volume would take the two for one and keep only one of them.
    std::unordered_set<std::string> taken;
    std::vector<size_t> renamed;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        names.push_back(amigaFileName(hostNames[i]));
        if (names[i] == hostNames[i])
            taken.insert(volumeKey(names[i]));
        else
            renamed.push_back(i);
    }
    // In the order of the host names, so which item gets which name does not depend on the
    // order the host lists them in.
    std::sort(renamed.begin(), renamed.end(),
              [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });
    for (const size_t i : renamed) {
        std::string name = names[i];
        for (int number = 2; taken.contains(volumeKey(name)); ++number)
            name = numbered(names[i], number);
        taken.insert(volumeKey(name));
        names[i] = std::move(name);
    }
    return names;
}

std::unique_ptr<CopySourceItem> renamedForAmiga(std::unique_ptr<CopySourceItem> source, RenameReport report) {
    std::string name = amigaFileName(source->name());
    auto shared = std::make_shared<RenameReport>(std::move(report));
    if (name != source->name() && *shared)
        (*shared)(source->location(), name);
    return std::make_unique<RenamedItem>(std::move(source), std::move(name), std::move(shared));
}

std::vector<std::unique_ptr<CopySourceItem>> renamedItemsOf(CopySourceItem& folder, RenameReport report) {
    return renamedItems(folder, std::make_shared<RenameReport>(std::move(report)));
}

} // namespace VivovUveziRev::NativeBuildCore
