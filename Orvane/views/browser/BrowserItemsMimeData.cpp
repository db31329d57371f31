/*
 * Offers dragged entries in two forms and turns dropped data back into payloads. The constructor
 * merges the items into one identity, which answers requests for our own type at once. A request
 * for files starts a worker thread that copies the entries out, and the caller blocks until it
 * finishes or the limit passes. Finished URLs are kept for later requests, and each attempt sets
 * the notice and passes it to the handler.
 */
#include "Orvane/views/browser/BrowserItemsMimeData.hpp"

#include <QUrl>

#include <future>
#include <memory>
#include <thread>

#include "buildkit/model/Localization.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace Orvane {

namespace {

struct Exports {
    QList<QUrl> urls;
    std::vector<DiskKit::HostRename> renamed;
};

// Builds one headline followed by one line per changed name, so two renames give three lines. An
// empty list gives no notice at all.
std::optional<std::string> renameNotice(const std::vector<DiskKit::HostRename>& renamed) {
    if (renamed.empty())
        return std::nullopt;
    std::string text =
        BuildKit::localized("Names this computer's files cannot have were changed for the other program:");
    for (const auto& rename : renamed)
        text.append("\n")
            .append(DiskKit::shownText(rename.sourcePath))
            .append(": ")
            .append(DiskKit::shownText(describeHostRename(rename)));
    return text;
}

} // namespace

// Source, partition and drawer are taken from the first item only. Its entries are cleared before
// the loop because the loop adds them again: items holding A and B give A, B and not A, A, B. With
// no items the identity stays as default-constructed.
BrowserItemsMimeData::BrowserItemsMimeData(std::vector<BrowserItemTransfer> items)
    : items_(std::move(items)) {
    if (!items_.empty()) {
        identity_ = items_.front().identity;
        identity_.entries.clear();
        for (const BrowserItemTransfer& item : items_)
            identity_.entries.insert(identity_.entries.end(), item.identity.entries.begin(),
                                     item.identity.entries.end());
    }
}

QStringList BrowserItemsMimeData::formats() const {
    return {browserItemsMimeType, "text/uri-list"};
}

bool BrowserItemsMimeData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant BrowserItemsMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == browserItemsMimeType)
        return QByteArray::fromStdString(identity_.toJSON());
    if (mimeType != "text/uri-list")
        return {};
    // Only a successful copy fills exported_, so a request after a failure or a timeout copies
    // again, while one after a success reuses the same URLs.
    if (!exported_) {
        // The copies run on a thread of their own so that a slow one can be given up on; one that
        // is given up on still ends on its own thread, and its files go with the stale ones.
        auto promise = std::make_shared<std::promise<Exports>>();
        std::future<Exports> result = promise->get_future();
        // The thread takes its own copy of the items and shares the promise, so it never touches
        // this object, which may be gone before a slow copy ends.
        std::thread([items = items_, promise] {
            try {
                Exports exports;
                for (const BrowserItemTransfer& item : items) {
                    auto exported = item.exportToFile();
                    exports.urls << QUrl::fromLocalFile(QString::fromStdString(exported.file.string()));
                    exports.renamed.insert(exports.renamed.end(), exported.renamed.begin(),
                                           exported.renamed.end());
                }
                promise->set_value(std::move(exports));
            } catch (...) {
                // An exception must not leave the thread function, which would end the program. It
                // is stored here and thrown again by result.get() on the waiting side.
                promise->set_exception(std::current_exception());
            }
        }).detach();
        if (result.wait_for(exportLimit) != std::future_status::ready) {
            exportNotice_ =
                BuildKit::localized("The other program got no files: copying them out took too long.");
            tell();
            return {};
        }
        try {
            Exports exports = result.get();
            exported_ = exports.urls;
            // Replaces the notice of an earlier failed attempt, with none when no name was
            // changed.
            exportNotice_ = renameNotice(exports.renamed);
            tell();
        } catch (const std::exception& error) {
            exportNotice_ =
                BuildKit::localized("The other program got no files: %@", {DiskKit::shownText(error.what())});
            tell();
            return {};
        } catch (...) {
            exportNotice_ = BuildKit::localized("The other program got no files.");
            tell();
            return {};
        }
    }
    // A receiver wanting bytes gets one encoded URL per line, each ended by CR LF; any other type
    // gets a list of QUrl values.
    if (type.id() == QMetaType::QByteArray) {
        QByteArray text;
        for (const QUrl& url : *exported_)
            text += url.toEncoded() + "\r\n";
        return text;
    }
    QVariantList list;
    for (const QUrl& url : *exported_)
        list << url;
    return list;
}

void BrowserItemsMimeData::tell() const {
    if (exportNotice_ && noticeHandler_)
        noticeHandler_(*exportNotice_);
}

std::vector<BrowserDropPayload> dropPayloads(const QMimeData& data) {
    std::vector<BrowserDropPayload> payloads;
    if (data.hasFormat(browserItemsMimeType)) {
        try {
            payloads.emplace_back(
                BrowserItemIdentity::fromJSON(data.data(browserItemsMimeType).toStdString()));
        } catch (const std::exception&) {
        }
        // Returns even when the JSON could not be read, so a bad drag of ours never falls through
        // to asking for its files.
        return payloads;
    }
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            payloads.emplace_back(std::filesystem::path(url.toLocalFile().toStdString()));
    return payloads;
}

} // namespace Orvane
