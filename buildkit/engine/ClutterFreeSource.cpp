/*
 * Filters a copy source lazily: each listing drops the clutter and wraps what remains, so the same
 * test applies at every depth.
 */
#include "buildkit/engine/ClutterFreeSource.hpp"

#include "buildkit/engine/HostClutter.hpp"
#include "diskkit/volume/ForwardingCopySource.hpp"

namespace BuildKit {

using DiskKit::CopySourceItem;

namespace {

class ClutterFreeItem : public DiskKit::ForwardingCopySourceItem {
public:
    ClutterFreeItem(std::unique_ptr<CopySourceItem> inner, const HostClutter& clutter)
        : ForwardingCopySourceItem(std::move(inner)), clutter_(clutter) {}

    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        std::vector<std::unique_ptr<CopySourceItem>> taken;
        // A matching folder goes with its whole subtree, since it is never listed. The name is
        // read before the child is moved into its wrapper.
        for (auto& child : inner().list())
            if (!clutter_.matches(child->name(), child->kind() == Kind::folder))
                taken.push_back(std::make_unique<ClutterFreeItem>(std::move(child), clutter_));
        return taken;
    }

private:
    // Held by reference, so the clutter must outlive the tree.
    const HostClutter& clutter_;
};

} // namespace

std::unique_ptr<CopySourceItem> clutterFreeCopySource(std::unique_ptr<CopySourceItem> source,
                                                      const HostClutter& clutter) {
    // The root itself is never tested, only what lies below it.
    return std::make_unique<ClutterFreeItem>(std::move(source), clutter);
}

} // namespace BuildKit
