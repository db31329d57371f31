/*
 * Presents a copy source under names fit for an Amiga volume while the wrapped items stay the
 * source of everything else. Renaming happens folder by folder as the copy lists them: each
 * listing wraps its children, and those wrap their own children when listed in turn. One shared
 * report callback serves the whole tree.
 */
#include "buildkit/nativecore/AmigaFileNames.hpp"

#include <algorithm>
#include <vector>

#include "diskkit/volume/ForwardingCopySource.hpp"

namespace BuildKit::NativeBuildCore {

using DiskKit::CopySourceItem;

namespace {

// Declared ahead because RenamedItem::list calls it and it creates RenamedItem objects itself.
std::vector<std::unique_ptr<CopySourceItem>> renamedItems(CopySourceItem& folder,
                                                          const std::shared_ptr<RenameReport>& report);

class RenamedItem : public DiskKit::ForwardingCopySourceItem {
public:
    RenamedItem(std::unique_ptr<CopySourceItem> inner, std::string name, std::shared_ptr<RenameReport> report)
        : ForwardingCopySourceItem(std::move(inner)), name_(std::move(name)), report_(std::move(report)) {}

    const std::string& name() const override { return name_; }
    // Runs the renaming afresh on each call, so listing a folder twice also reports its renames
    // twice.
    std::vector<std::unique_ptr<CopySourceItem>> list() override { return renamedItems(inner(), report_); }

private:
    std::string name_;
    std::shared_ptr<RenameReport> report_;
};

std::vector<std::unique_ptr<CopySourceItem>> renamedItems(CopySourceItem& folder,
                                                          const std::shared_ptr<RenameReport>& report) {
    std::vector<std::unique_ptr<CopySourceItem>> children = folder.list();
    // All sibling names are gathered before any is chosen, since the number given to a clashing
    // name depends on the rest of the folder.
    std::vector<std::string> hostNames;
    hostNames.reserve(children.size());
    for (const auto& child : children)
        hostNames.push_back(child->name());
    std::vector<std::string> names = amigaNamesInFolder(hostNames);
    std::vector<size_t> renamed;
    for (size_t i = 0; i < children.size(); ++i)
        if (names[i] != hostNames[i])
            renamed.push_back(i);
    // Told in the order of the host names, as the numbers were given.
    std::sort(renamed.begin(), renamed.end(),
              [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });
    // Reporting must precede the loop below, which moves the children and names away. An empty
    // callback is skipped, as calling it would throw.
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

std::vector<std::string> amigaNamesInFolder(const std::vector<std::string>& hostNames) {
    return DiskKit::amigaNamesOf(hostNames);
}

std::unique_ptr<CopySourceItem> renamedForAmiga(std::unique_ptr<CopySourceItem> source, RenameReport report) {
    // The top item has no known siblings, so it gets the plain rule without numbering, and its
    // rename is reported here.
    std::string name = amigaFileName(source->name());
    auto shared = std::make_shared<RenameReport>(std::move(report));
    if (name != source->name() && *shared)
        (*shared)(source->location(), name);
    return std::make_unique<RenamedItem>(std::move(source), std::move(name), std::move(shared));
}

// The folder itself is neither renamed nor reported; only what lies below it is.
std::vector<std::unique_ptr<CopySourceItem>> renamedItemsOf(CopySourceItem& folder, RenameReport report) {
    return renamedItems(folder, std::make_shared<RenameReport>(std::move(report)));
}

} // namespace BuildKit::NativeBuildCore
