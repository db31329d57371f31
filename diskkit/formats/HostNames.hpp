#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace DiskKit {

// Every name that comes from a volume, an image or an archive and becomes a host file name passes
// through here, so no extractor can hand the host a name it refuses or that climbs out of the
// extraction folder.

// The longest name Linux file systems take for one path component, in bytes.
inline constexpr size_t hostNameMaxBytes = 255;

// A name the host accepts as one plain component: "/", NUL and the other control characters (C0,
// DEL and the C1 controls U+0080-U+009F) become "_"; "", "." and ".." get a "_" in front; a name over hostNameMaxBytes is shortened
// (whole UTF-8 characters, keeping its extension). A name the host takes as it is comes back
// unchanged.
std::string hostSafeName(const std::string& name);

// `safeName` (from hostSafeName) with `suffix` after it, shortened as above when both together are
// too long, so a "~2" that keeps two names apart never makes one the host refuses.
std::string hostNameWithSuffix(const std::string& safeName, const std::string& suffix);

// One entry that was written under another host name than its own.
struct HostRename {
    std::string sourcePath; // the entry's path in the volume or archive, "/"-separated
    std::string hostName;   // the name it was given on the host
};

// "extracted as 'NAME'": how a rename is reported to the user.
std::string describeHostRename(const HostRename& rename);

// Host names for the entries of one extraction, folder by folder: an entry keeps its name when the
// host takes it; one that needed another gets hostSafeName's, with "~2", "~3"... when that is taken
// in the folder by an entry of another name. The same name in the same folder always gets the same
// host name (an archive that repeats a member replaces it, as it does on the host). Each rename is
// kept for the caller to report.
class HostNameChooser {
public:
    // `folderKey` tells the host folders apart; `sourcePath` is the entry's own path, for the report.
    std::string choose(const std::string& folderKey, const std::string& name, const std::string& sourcePath);

    const std::vector<HostRename>& renamed() const { return renamed_; }

private:
    struct Folder {
        std::map<std::string, std::string> hostByName; // name -> host name
        std::map<std::string, std::string> nameByHost; // host name -> name
    };
    std::map<std::string, Folder> folders_;
    std::vector<HostRename> renamed_;
};

} // namespace DiskKit
