/*
 * Finds a displayable icon for a directory entry by trying candidate files one after another
 * through a single loader that remembers results per key. icon() builds the chain: the entry's own
 * file when the listing holds it, then the defaults chosen by suffix. load() answers at once from
 * the cache or the misses; otherwise it queues the callback and fetches on a worker, and the
 * completion on the main executor records the result and releases the queue. The maps have no
 * lock, so calls have to come from the main executor.
 */
#include "fleetkit/sessions/FleetIconStore.hpp"

#include <algorithm>

#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "fleetkit/sessions/RemoteFileFetch.hpp"

namespace FleetKit {

namespace {

// The size test has to come first: for a shorter text the unsigned subtraction would wrap and
// compare() would throw.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Extensions are lower case and without the dot, because defaultIconName() compares them with a
// lowercased name and adds the dot itself.
struct SuffixRow {
    std::vector<const char*> extensions;
    const char* icon;
};

const std::vector<SuffixRow>& suffixTable() {
    static const std::vector<SuffixRow> rows{
        {{"lha", "lzh", "zip", "rar", "gz", "tar"}, "def_archive"},
        {{"dms"}, "def_diskarchive"},
        {{"adf", "adz"}, "def_adf"},
        {{"guide"}, "def_amigaguide"},
        {{"txt", "readme", "doc", "me", "nfo"}, "def_ascii"},
        {{"c"}, "def_c"},
        {{"h"}, "def_h"},
        {{"cpp", "cc", "cxx"}, "def_cpp"},
        {{"i"}, "def_i"},
        {{"s", "asm"}, "def_asm"},
        {{"iff", "ilbm", "lbm"}, "def_iff"},
        {{"png", "jpg", "jpeg", "gif", "bmp"}, "def_picture"},
        {{"mod", "med", "8svx", "mp3"}, "def_music"},
        {{"wav", "aiff", "au"}, "def_sound"},
        {{"anim"}, "def_anim"},
        {{"avi", "mpg", "mpeg", "mp4"}, "def_video"},
        {{"pdf"}, "def_pdf"},
        {{"prefs"}, "def_prefs"},
        {{"rexx", "rx"}, "def_rexx"},
        {{"font"}, "def_font"},
        {{"key"}, "def_key"},
        {{"rom"}, "def_kickstart"},
    };
    return rows;
}

// Runs on a worker. Undecodable data, an empty bitmap or a pixel buffer that is not four bytes per
// pixel gives null, which load() records as a miss. Rejecting zero sizes also keeps the divisions
// below valid.
SharedIcon decodeIcon(const Bytes& data) {
    auto bitmap = DiskKit::IconImageDecoder::decode(data);
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
        bitmap->rgba.size() != size_t(bitmap->width * bitmap->height * 4))
        return nullptr;
    const double w = double(bitmap->width);
    const double h = double(bitmap->height);
    // The smaller ratio wins, so the longer side fits and the proportions stay. A 72 by 36 icon
    // gets min(0.5, 0.25, 1) = 0.25 and shows at 18 by 9; a 10 by 8 icon is held at 1 by the last
    // term.
    const double factor = std::min({FleetIconStore::displaySize / h, FleetIconStore::displaySize / w, 1.0});
    return std::make_shared<const FleetIcon>(FleetIcon{std::move(*bitmap), w * factor, h * factor});
}

} // namespace

// The directory test comes before the suffixes, so a drawer called "old.zip" still gets
// def_drawer.
std::string defaultIconName(const AmigaDirEntry& entry) {
    if (entry.isDir)
        return "def_drawer";
    const std::string name = DiskKit::lowercasedText(entry.name);
    for (const auto& row : suffixTable()) {
        for (const char* extension : row.extensions) {
            // The dot keeps plain endings from matching: "main.c" is def_c, but "music" is not. A
            // file called just "readme" has no dot and falls through to def_project.
            if (endsWith(name, std::string(".") + extension))
                return row.icon;
        }
    }
    return "def_project";
}

std::vector<std::string> defaultIconCandidates(const AmigaDirEntry& entry) {
    const std::string name = defaultIconName(entry);
    // Keeps def_project from being listed twice, and keeps drawers from falling back to a file
    // icon.
    if (name == "def_project" || entry.isDir)
        return {name};
    return {name, "def_project"};
}

std::pair<std::string, std::string>
FleetIconStore::ownIconKey(const std::string& host, const std::string& dir, const std::string& iconName) {
    // back() is undefined on an empty string, hence the first test. "Work:" gives "Work:Foo.info"
    // and "Work:Tools" gives "Work:Tools/Foo.info". The key lowercases the icon name only; the
    // path keeps the listing's spelling.
    const bool joined = !dir.empty() && (dir.back() == ':' || dir.back() == '/');
    return {host + "|" + dir + "|" + DiskKit::lowercasedText(iconName), dir + (joined ? "" : "/") + iconName};
}

std::pair<std::string, std::string> FleetIconStore::defaultIconKey(const std::string& host,
                                                                   const std::string& name) {
    return {host + "|ENVARC|" + name, "ENVARC:sys/" + name + ".info"};
}

std::shared_ptr<FleetIconStore> FleetIconStore::make(std::shared_ptr<Executor> main,
                                                     std::shared_ptr<WorkerPool> workers) {
    return std::shared_ptr<FleetIconStore>(new FleetIconStore(std::move(main), std::move(workers)));
}

FleetIconStore::FleetIconStore(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers)
    : main_(std::move(main)), workers_(std::move(workers)) {}

void FleetIconStore::icon(const AmigaDirEntry& entry, const std::string& dir,
                          const std::vector<AmigaDirEntry>& siblings, const AmigaClient& client,
                          std::function<void(SharedIcon)> done) {
    const std::string lowered = DiskKit::lowercasedText(entry.name);
    // An ".info" entry serves as its own icon, so "Foo.info" does not lead to a search for
    // "Foo.info.info".
    const std::string iconName = endsWith(lowered, ".info") ? entry.name : entry.name + ".info";
    const std::string iconKey = DiskKit::lowercasedText(iconName);
    std::vector<std::pair<std::string, std::string>> defaults;
    for (const auto& name : defaultIconCandidates(entry))
        defaults.push_back(defaultIconKey(client.host, name));
    // The listing already tells whether the file exists, so no fetch is spent on an absent one.
    // Both names are lowercased, so "foo.INFO" matches "Foo".
    const auto own = std::find_if(siblings.begin(), siblings.end(), [&](const AmigaDirEntry& sibling) {
        return !sibling.isDir && DiskKit::lowercasedText(sibling.name) == iconKey;
    });
    if (own == siblings.end()) {
        tryDefaults(std::move(defaults), 0, client, std::move(done));
        return;
    }
    const auto [key, path] = ownIconKey(client.host, dir, own->name);
    std::weak_ptr<FleetIconStore> weak = weak_from_this();
    load(key, path, own->size, client,
         [weak, defaults = std::move(defaults), client, done = std::move(done)](SharedIcon icon) mutable {
             auto self = weak.lock();
             if (icon || !self) {
                 done(icon);
                 return;
             }
             self->tryDefaults(std::move(defaults), 0, client, std::move(done));
         });
}

// Each step starts from the callback of the one before. For a zip file, a null for def_archive
// leads to index 1, def_project, and another null to index 2, which ends the chain with null.
void FleetIconStore::tryDefaults(std::vector<std::pair<std::string, std::string>> candidates, size_t index,
                                 const AmigaClient& client, std::function<void(SharedIcon)> done) {
    if (index >= candidates.size()) {
        done(nullptr);
        return;
    }
    // This copies the pair. A reference would dangle, since the candidates are moved into the
    // callback in the same call that passes key and path.
    const auto [key, path] = candidates[index];
    std::weak_ptr<FleetIconStore> weak = weak_from_this();
    load(key, path, 0, client,
         [weak, candidates = std::move(candidates), index, client,
          done = std::move(done)](SharedIcon icon) mutable {
             auto self = weak.lock();
             if (icon || !self) {
                 done(icon);
                 return;
             }
             self->tryDefaults(std::move(candidates), index + 1, client, std::move(done));
         });
}

// On a known key `done` runs before load() returns, so callers must be ready for an immediate
// answer.
void FleetIconStore::load(const std::string& key, const std::string& path, int64_t size,
                          const AmigaClient& client, std::function<void(SharedIcon)> done) {
    if (const auto cached = cache_.find(key); cached != cache_.end()) {
        done(cached->second);
        return;
    }
    if (misses_.count(key)) {
        done(nullptr);
        return;
    }
    // A queue of length 1 after the push marks the caller that has to start the fetch.
    auto& waiters = waiting_[key];
    waiters.push_back(std::move(done));
    if (waiters.size() > 1)
        return; // a fetch of this file is in flight: share its result
    std::weak_ptr<FleetIconStore> weak = weak_from_this();
    runBlocking<SharedIcon>(
        *workers_, main_,
        [client, path, size]() -> SharedIcon {
            try {
                return decodeIcon(fetchRemoteFile(client, path, size));
            } catch (const std::exception&) {
                return nullptr;
            }
        },
        [weak, key](Outcome<SharedIcon> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            const SharedIcon icon = outcome.ok() ? *outcome.value : nullptr;
            // The queue is moved out and its entry erased before any callback runs, because a
            // callback may call load() again and change waiting_.
            auto waiters = std::move(self->waiting_[key]);
            self->waiting_.erase(key);
            if (icon) {
                self->cache_[key] = icon;
                // Icon number 2049 empties both sets, itself included; the waiters still get it
                // through the local `icon`. Misses do not count towards the limit.
                if (self->cache_.size() > cacheLimit) {
                    self->cache_.clear();
                    self->misses_.clear();
                }
            } else {
                self->misses_.insert(key);
            }
            for (auto& waiter : waiters)
                waiter(icon);
        });
}

} // namespace FleetKit
