#include "diskkit/formats/HostNames.hpp"

namespace DiskKit {

namespace {

// Longest extension kept whole when a name is shortened; a longer "extension" is just the end of
// a long name.
constexpr size_t keptExtensionMaxBytes = 32;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `bytes` bytes of `text`, ending before a cut UTF-8 character.
std::string utf8Prefix(const std::string& text, size_t bytes) {
    if (bytes >= text.size())
        return text;
    while (bytes > 0 && isContinuationByte(text[bytes]))
        --bytes;
    return text.substr(0, bytes);
}

// The extension of a name (".txt") when it has a short one, else "".
std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > keptExtensionMaxBytes)
        return {};
    return name.substr(dot);
}

// `name` cut to `limit` bytes with `suffix` before its extension, which is kept.
std::string shortened(const std::string& name, size_t limit, const std::string& suffix = "") {
    if (name.size() + suffix.size() <= limit)
        return name + suffix;
    const std::string extension = extensionOf(name);
    std::string stem =
        utf8Prefix(name.substr(0, name.size() - extension.size()), limit - extension.size() - suffix.size());
    if (stem.empty())
        stem = "_";
    return stem + suffix + extension;
}

} // namespace

std::string hostSafeName(const std::string& name) {
    std::string safe;
    safe.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (name[i] == '/' || byte < 0x20 || byte == 0x7F) {
            safe += '_';
        } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            // A C1 control (U+0080-U+009F, CSI among them) drives a terminal as a C0 one does.
            safe += '_';
            ++i;
        } else {
            safe += name[i];
        }
    }
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    if (safe.size() <= hostNameMaxBytes)
        return safe;
    return shortened(safe, hostNameMaxBytes);
}

std::string hostNameWithSuffix(const std::string& safeName, const std::string& suffix) {
    // A shortened name takes the suffix before its extension, so it still opens as what it is.
    return shortened(safeName, hostNameMaxBytes, suffix);
}

std::string describeHostRename(const HostRename& rename) {
    return "extracted as '" + rename.hostName + "'";
}

std::string HostNameChooser::choose(const std::string& folderKey, const std::string& name,
                                    const std::string& sourcePath) {
    Folder& folder = folders_[folderKey];
    if (auto known = folder.hostByName.find(name); known != folder.hostByName.end())
        return known->second;
    const std::string safe = hostSafeName(name);
    std::string chosen = safe;
    for (int n = 2; folder.nameByHost.count(chosen) != 0; ++n)
        chosen = hostNameWithSuffix(safe, "~" + std::to_string(n));
    folder.hostByName[name] = chosen;
    folder.nameByHost[chosen] = name;
    if (chosen != name)
        renamed_.push_back({sourcePath, chosen});
    return chosen;
}

} // namespace DiskKit
