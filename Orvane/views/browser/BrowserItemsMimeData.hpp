#pragma once

#include <QMimeData>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserDragDrop.hpp"

namespace Orvane {

// The type our panes and sidebar read a drag of entries from: the JSON of the dragged items.
inline constexpr const char* browserItemsMimeType = "application/x-orvane-browser-items";

// What a drag out of a pane offers: the items' JSON for our own panes, and files for other
// programs ("text/uri-list"), made only when a receiver asks for them by copying the entries into
// this user's private temporary folder (host folders give their own files). The copy waits at
// most `exportLimit`; a drawer that takes longer fails the drop rather than freezing the window.
class BrowserItemsMimeData : public QMimeData {
public:
    static constexpr std::chrono::seconds exportLimit{60};

    explicit BrowserItemsMimeData(std::vector<BrowserItemTransfer> items);

    // The dragged rows as one identity (they share source, partition and drawer).
    const BrowserItemIdentity& identity() const { return identity_; }

    // What the user is to hear after the drop: the entries another program got under another
    // name (this computer's files take no control character and no name over 255 bytes), or why
    // it got no files. None before a receiver asked for files, or when all went as named.
    const std::optional<std::string>& exportNotice() const { return exportNotice_; }
    // Called with the notice once the files are made. Another program of this computer may ask
    // for them after the drag has ended on this side (an X drop is answered later), so the
    // notice cannot wait for the drag to return.
    void setNoticeHandler(std::function<void(const std::string&)> handler) {
        noticeHandler_ = std::move(handler);
    }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::vector<BrowserItemTransfer> items_;
    BrowserItemIdentity identity_;
    mutable std::optional<QList<QUrl>> exported_;
    mutable std::optional<std::string> exportNotice_;
    std::function<void(const std::string&)> noticeHandler_;

    void tell() const;
};

// The payloads of a drop: the browser items when the data carries them (their files are never
// asked for then), else the local files and folders of a URI list; other URLs and unreadable
// JSON give nothing.
std::vector<BrowserDropPayload> dropPayloads(const QMimeData& data);

} // namespace Orvane
