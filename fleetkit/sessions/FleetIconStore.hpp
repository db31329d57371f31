#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskkit/formats/PreviewBitmap.hpp"
#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/fleet/Executor.hpp"

namespace FleetKit {

// A decoded Workbench icon and the size, in points, at which to show it: shrunk to fit the
// 18-point square, never enlarged; the pixels themselves are not resampled.
struct FleetIcon {
    DiskKit::PreviewBitmap bitmap;
    double displayWidth = 0;
    double displayHeight = 0;
};
using SharedIcon = std::shared_ptr<const FleetIcon>;

// The default icon ("def_ascii", "def_drawer"...) for an entry by its kind and name suffix.
std::string defaultIconName(const AmigaDirEntry& entry);
// The default icons to try in order: the entry's, then def_project (files only).
std::vector<std::string> defaultIconCandidates(const AmigaDirEntry& entry);

// Finds each remote entry's Workbench icon: its own ".info" when the listing holds one, else a
// default icon from "ENVARC:sys/" chosen by suffix. Each icon file is fetched at most once at a
// time, misses are remembered, and at most 2048 icons are kept (the cache and the misses are
// emptied together on overflow). Lives on the main executor; fetching and decoding run on the
// workers.
class FleetIconStore : public std::enable_shared_from_this<FleetIconStore> {
public:
    static constexpr double displaySize = 18;
    static constexpr size_t cacheLimit = 2048;

    static std::shared_ptr<FleetIconStore> make(std::shared_ptr<Executor> main,
                                                std::shared_ptr<WorkerPool> workers);

    // `done` gets the icon, or none; never an error.
    void icon(const AmigaDirEntry& entry, const std::string& dir, const std::vector<AmigaDirEntry>& siblings,
              const AmigaClient& client, std::function<void(SharedIcon)> done);

    size_t cachedCount() const { return cache_.size(); }
    size_t missCount() const { return misses_.size(); }

    // The key and the Amiga path of an entry's own icon file, and of a default icon.
    static std::pair<std::string, std::string> ownIconKey(const std::string& host, const std::string& dir,
                                                          const std::string& iconName);
    static std::pair<std::string, std::string> defaultIconKey(const std::string& host,
                                                              const std::string& name);

private:
    FleetIconStore(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers);
    void load(const std::string& key, const std::string& path, int64_t size, const AmigaClient& client,
              std::function<void(SharedIcon)> done);
    void tryDefaults(std::vector<std::pair<std::string, std::string>> candidates, size_t index,
                     const AmigaClient& client, std::function<void(SharedIcon)> done);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    std::map<std::string, SharedIcon> cache_;
    std::set<std::string> misses_;
    std::map<std::string, std::vector<std::function<void(SharedIcon)>>> waiting_;
};

} // namespace FleetKit
