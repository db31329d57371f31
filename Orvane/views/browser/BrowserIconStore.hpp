#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace Orvane {

class DiskBrowserPaneModel;

// The Workbench icons of the file manager's rows: an entry's own ".info" beside it, else the
// default icon of its kind from the volume's "Prefs/Env-Archive/Sys/", read once, scaled to 18
// points on the longer side and kept for the whole run of the program (at most 4096 own icons;
// more empties the store). A file that failed is not read again until the store is emptied.
// Main thread only; volume reads run as jobs of the pane's source session.
class BrowserIconStore : public QObject {
public:
    static constexpr size_t cacheLimit = 4096;
    static constexpr int rowIconSide = 18;

    static BrowserIconStore& shared();

    using IconDone = std::function<void(std::optional<QImage>)>;
    using DataDone = std::function<void(std::optional<DiskKit::Bytes>)>;

    // The icon to show for an entry of the pane's listing, or none. Answers at once from the
    // store, else after the read, on the main thread (callers guard against being gone by then). A
    // request for an icon being read waits for that read: one file is never read twice at once.
    void icon(const BrowserEntry& entry, DiskBrowserPaneModel& pane, IconDone done);
    // The bytes of a file of the pane's current drawer; none when it cannot be read.
    void loadInfoData(const std::string& name, DiskBrowserPaneModel& pane, DataDone done);
    // Forgets every icon and every failure, so that edited icons are read again.
    void clearCache();

    // "def_drawer", "def_music"...: the default icon of an entry's kind ("def_project" for any
    // other file).
    static std::string defaultIconName(const BrowserEntry& entry);
    // The size an icon is drawn at: the longer side 18, the proportions kept.
    static QSize displaySize(QSize image);

    size_t cachedCount() const { return cache_.size(); }
    size_t missCount() const { return misses_.size(); }
    // How many files were copied out of volumes to be read (each through a temporary file).
    size_t volumeReads() const { return volumeReads_; }

private:
    BrowserIconStore() = default;
    void store(const std::string& key, const QImage& image, bool bounded);
    // Answers `done` from the cache or the known misses, or queues it behind the read of `key`;
    // true when the caller must start that read.
    bool answerOrWait(const std::string& key, IconDone& done);
    void answerWaiting(const std::string& key, const std::optional<QImage>& image);
    void loadDefaultIcon(const std::string& name, DiskBrowserPaneModel& pane, IconDone done);
    void readVolumeFile(const std::string& path, DiskBrowserPaneModel& pane, DataDone done);
    static std::optional<QImage> decodeIcon(const std::optional<DiskKit::Bytes>& bytes);

    std::map<std::string, QImage> cache_;
    std::set<std::string> misses_;
    // What waits for a read under way, by key.
    std::map<std::string, std::vector<IconDone>> waiting_;
    size_t volumeReads_ = 0;
};

} // namespace Orvane
