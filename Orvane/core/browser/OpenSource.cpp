/*
 * Holds the replaceable state of an open source, and announces a replacement through one signal
 * that doesn't say which part changed.
 */
#include "Orvane/core/browser/OpenSource.hpp"

#include "Orvane/core/model/ObservedValue.hpp"

namespace Orvane {

// `id_` is taken from the member, as the parameter has been moved from by then; this relies on
// `descriptor_` being declared before `id_`.
OpenSource::OpenSource(BrowserSourceDescriptor descriptor, SourceSessionPtr session,
                       std::vector<BrowserPartition> partitions, bool isReadOnly)
    : descriptor_(std::move(descriptor)), id_(descriptor_.identityKey()), session_(std::move(session)),
      partitions_(std::move(partitions)), readOnly_(isReadOnly) {}

void OpenSource::setSession(SourceSessionPtr session) {
    if (assignIfChanged(session_, session))
        emit changed();
}

void OpenSource::setPartitions(std::vector<BrowserPartition> partitions) {
    if (assignIfChanged(partitions_, partitions))
        emit changed();
}

void OpenSource::setReadOnly(bool readOnly) {
    if (assignIfChanged(readOnly_, readOnly))
        emit changed();
}

std::optional<std::string> OpenSource::firstBrowsablePartition() const {
    for (const BrowserPartition& p : partitions_)
        if (p.isSupported())
            return p.id;
    return std::nullopt;
}

} // namespace Orvane
