#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// A folder an extraction writes an Amiga tree into: a host folder, or a folder of a tree held in
// memory. The extraction's walk and its HostExtractionLog are the same for every kind, so an
// entry gets the same name, rename, skip and report wherever it goes. Names handed in are those
// HostExtractionLog::place gives: one plain component each.
class ExtractionFolder {
public:
    virtual ~ExtractionFolder() = default;

    // Whether this extraction made the folder (it was not there before), so it holds nothing
    // but what the extraction puts in it.
    virtual bool madeNow() const = 0;
    // Tells this folder apart from every other folder the extraction reaches; the log keeps the
    // names it handed out in a folder under it.
    virtual const std::string& namesKey() const = 0;
    // The names in the folder now, as its own listing gives them. Asked once per folder, and only
    // of one that was there before: an earlier tree the extraction goes over.
    virtual std::vector<std::string> presentNames() const = 0;

    // The subfolder `name`, made unless it is there already; a file there is refused.
    virtual std::unique_ptr<ExtractionFolder> folder(const std::string& name) const = 0;
    // Creates or replaces the file `name`; `modified`, when set, is the entry's date, which a
    // target keeps where it keeps dates at all.
    virtual void writeFile(const std::string& name, ByteView data,
                           const std::optional<std::chrono::system_clock::time_point>& modified) const = 0;
};

// Whether `name` is one plain component that stays inside its folder: not "", "." or "..", and
// without "/" or NUL.
inline bool isPlainComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace DiskKit
