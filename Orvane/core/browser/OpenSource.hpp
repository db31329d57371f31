#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/core/browser/SourceSession.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

namespace Orvane {

// One source open in a file-manager window: its descriptor, the session that serves it, the
// partitions the session found and whether it is open read-only. Identified by the descriptor's
// identity key. Main thread only; `changed` follows every real change of the three fields that
// can change (a writable reopen replaces them).
class OpenSource : public QObject {
    Q_OBJECT
public:
    OpenSource(BrowserSourceDescriptor descriptor, SourceSessionPtr session,
               std::vector<BrowserPartition> partitions, bool isReadOnly);

    const BrowserSourceDescriptor& descriptor() const { return descriptor_; }
    const std::string& id() const { return id_; }
    const SourceSessionPtr& session() const { return session_; }
    const std::vector<BrowserPartition>& partitions() const { return partitions_; }
    bool isReadOnly() const { return readOnly_; }

    void setSession(SourceSessionPtr session);
    void setPartitions(std::vector<BrowserPartition> partitions);
    void setReadOnly(bool readOnly);

    // The first partition a pane can browse (not of an unsupported kind), if any.
    std::optional<std::string> firstBrowsablePartition() const;

signals:
    void changed();

private:
    const BrowserSourceDescriptor descriptor_;
    const std::string id_;
    SourceSessionPtr session_;
    std::vector<BrowserPartition> partitions_;
    bool readOnly_;
};

using OpenSourcePtr = std::shared_ptr<OpenSource>;

} // namespace Orvane
