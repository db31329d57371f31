/*
 * Finds the picture for a browser entry and hands it to a callback, either at once or when a read
 * has finished. An entry with a listed ".info" file gets that icon; others on a partition get a
 * Workbench default icon read from the same partition. Pictures and failures are both remembered
 * under text keys, and requests for a key already being read join a waiting list. A request goes
 * through answerOrWait(), a read, decodeIcon(), the cache and then answerWaiting(), in that order.
 */
#include "Orvane/views/browser/BrowserIconStore.hpp"

#include <QPointer>
#include <QUuid>

#include <filesystem>
#include <utility>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/PreviewSheet.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "fleetkit/sessions/FleetIconStore.hpp"

namespace fs = std::filesystem;

namespace Orvane {

namespace {

// The part of an icon key that says where: source, partition, drawer.
std::string placeKey(const DiskBrowserPaneModel& pane, bool withPath) {
    // Source "s", partition "DH0" and drawer "Tools" give "s|DH0|Tools" with the path and "s|DH0"
    // without it. Default icons use the short form, since they are the same for all drawers of a
    // partition.
    if (pane.levels().empty())
        return withPath ? "host|-|" : "-|-";
    const NavLevel& level = pane.levels().back();
    std::string key = level.source->id();
    key.append("|").append(level.partitionID.value_or("-"));
    if (withPath)
        key.append("|").append(pane.currentDirectory());
    return key;
}

std::optional<DiskKit::Bytes> readWholeFile(const fs::path& file) {
    try {
        return DiskKit::readHostFile(file);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// As the store is never destroyed, its callbacks can capture this without a guard.
BrowserIconStore& BrowserIconStore::shared() {
    static BrowserIconStore* store = new BrowserIconStore; // lives as long as the process
    return *store;
}

std::string BrowserIconStore::defaultIconName(const BrowserEntry& entry) {
    // The fleet's file panel names Workbench default icons by the same table.
    FleetKit::AmigaDirEntry named;
    named.isDir = entry.isDirectory;
    named.name = entry.name;
    return FleetKit::defaultIconName(named);
}

// Fits the longer side to rowIconSide and keeps the proportions, growing small images too. With a
// side of 18, 80 x 40 becomes 18 x 9. Integer division can give 0, as for 100 x 3, which is why
// decodeIcon() raises both sides to at least 1.
QSize BrowserIconStore::displaySize(QSize image) {
    const int width = std::max(image.width(), 1);
    const int height = std::max(image.height(), 1);
    const int longer = std::max(width, height);
    return QSize(width * rowIconSide / longer, height * rowIconSide / longer);
}

std::optional<QImage> BrowserIconStore::decodeIcon(const std::optional<DiskKit::Bytes>& bytes) {
    if (!bytes)
        return std::nullopt;
    const auto bitmap = DiskKit::IconImageDecoder::decode(*bytes);
    if (!bitmap)
        return std::nullopt;
    const auto image = makeImage(*bitmap);
    if (!image)
        return std::nullopt;
    const QSize size = displaySize(image->size());
    // The fast transformation takes nearest pixels and so keeps pixel art sharp.
    return image->scaled(std::max(size.width(), 1), std::max(size.height(), 1), Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
}

// A bounded store that passes the limit empties everything, default icons and the new picture
// included. Callers therefore answer with the image they hold, not from the cache.
void BrowserIconStore::store(const std::string& key, const QImage& image, bool bounded) {
    cache_[key] = image;
    if (bounded && cache_.size() > cacheLimit) {
        cache_.clear();
        misses_.clear();
    }
}

// The waiting lists stay untouched, because reads under way still have to answer their rows.
void BrowserIconStore::clearCache() {
    cache_.clear();
    misses_.clear();
}

// The callback may run before this returns. Without a listed ".info" file, host folders and panes
// with no session or partition get no picture. An ".info" file that cannot be read or decoded also
// ends in no picture, not in a default icon.
void BrowserIconStore::icon(const BrowserEntry& entry, DiskBrowserPaneModel& pane, IconDone done) {
    const std::string infoName = iconFileName(entry.name);
    if (!findInfoEntry(pane.entries(), infoName)) {
        const auto host = pane.currentHostFolderURL();
        if (host || !pane.currentSession() || pane.levels().empty() || !pane.levels().back().partitionID)
            return done(std::nullopt);
        const std::string name = defaultIconName(entry);
        QPointer<DiskBrowserPaneModel> paneGuard(&pane);
        loadDefaultIcon(name, pane, [this, name, paneGuard, done](std::optional<QImage> image) {
            // Falls back to def_project once; when that was the name already tried, the failure is
            // final.
            if (image || name == "def_project" || !paneGuard)
                return done(std::move(image));
            loadDefaultIcon("def_project", *paneGuard, done);
        });
        return;
    }
    const std::string key = placeKey(pane, true) + "|" + lowercased(infoName);
    // An entry and its own ".info" listed beside it ask for the same icon: one read answers both.
    if (!answerOrWait(key, done))
        return;
    loadInfoData(infoName, pane, [this, key](std::optional<DiskKit::Bytes> bytes) {
        const auto image = decodeIcon(bytes);
        if (image)
            store(key, *image, true);
        else
            misses_.insert(key);
        answerWaiting(key, image);
    });
}

// Returns true to the first asker of a key, who must start the read and end it with
// answerWaiting(), or the others wait forever. False means the request was answered or has joined
// the list. If three rows ask, the list sizes 1, 2 and 3 give true, false, false. Unless answered
// here, done has been moved away.
bool BrowserIconStore::answerOrWait(const std::string& key, IconDone& done) {
    if (const auto found = cache_.find(key); found != cache_.end()) {
        done(found->second);
        return false;
    }
    if (misses_.contains(key)) {
        done(std::nullopt);
        return false;
    }
    // Rows that ask while the icon is being read wait for that one read.
    auto& waiting = waiting_[key];
    waiting.push_back(std::move(done));
    return waiting.size() == 1;
}

void BrowserIconStore::answerWaiting(const std::string& key, const std::optional<QImage>& image) {
    // The list is taken out before the calls, because a waiter may ask for another icon and so
    // change waiting_.
    auto waiters = std::move(waiting_[key]);
    waiting_.erase(key);
    for (auto& waiter : waiters)
        waiter(image);
}

void BrowserIconStore::loadDefaultIcon(const std::string& name, DiskBrowserPaneModel& pane, IconDone done) {
    const std::string key = "def|" + placeKey(pane, false) + "|" + name;
    if (!answerOrWait(key, done))
        return;
    readVolumeFile("Prefs/Env-Archive/Sys/" + name + ".info", pane,
                   [this, key](std::optional<DiskKit::Bytes> bytes) {
                       const auto image = decodeIcon(bytes);
                       if (image)
                           store(key, *image, false);
                       else
                           misses_.insert(key);
                       answerWaiting(key, image);
                   });
}

// Copies the file out of the volume into a temporary host file, reads that and removes it. Every
// failure reaches done as no bytes.
void BrowserIconStore::readVolumeFile(const std::string& path, DiskBrowserPaneModel& pane, DataDone done) {
    const auto session = pane.currentSession();
    if (!session || pane.levels().empty() || !pane.levels().back().partitionID)
        return done(std::nullopt);
    const std::string partition = *pane.levels().back().partitionID;
    fs::path temporary;
    try {
        // A fresh UUID keeps reads that overlap from sharing a file.
        temporary = privateTemporaryRoot() /
                    ("icon-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".info");
    } catch (...) {
        return done(std::nullopt);
    }
    ++volumeReads_;
    // The store answers for itself: a row gone by then ignores the answer, and the read still
    // ends its wait.
    session->call(
        this,
        [partition, path, temporary](SourceSession& source) {
            source.backend(partition)->extractToHost(path, temporary);
            return true;
        },
        [temporary, done](Outcome<bool> extracted) {
            std::optional<DiskKit::Bytes> bytes;
            if (extracted.ok())
                bytes = readWholeFile(temporary);
            std::error_code ignored;
            // Removed after a failed extraction too, as a partial file may remain; the error code
            // form does not throw if there is none.
            fs::remove(temporary, ignored);
            done(std::move(bytes));
        });
}

// A host folder is read directly and answered before this returns; a volume goes through its
// session. A path that hostPathBelow() rejects by throwing counts as no icon.
void BrowserIconStore::loadInfoData(const std::string& name, DiskBrowserPaneModel& pane, DataDone done) {
    if (const auto host = pane.currentHostFolderURL()) {
        const std::string relative = DiskKit::joinAmigaPath(pane.currentDirectory(), name);
        try {
            return done(readWholeFile(hostPathBelow(*host, relative, false)));
        } catch (...) {
            return done(std::nullopt);
        }
    }
    readVolumeFile(DiskKit::joinAmigaPath(pane.currentDirectory(), name), pane, std::move(done));
}

} // namespace Orvane
