#include "buildkit/packages/InputFileLookup.hpp"

#include <cctype>
#include <vector>

namespace BuildKit {

namespace {

// Only the extension of the last component changes; the rest is matched as the host matches it.
std::string withLowerCaseExtension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= componentStart || dot + 1 == name.size())
        return name;
    std::string out = name;
    for (size_t i = dot + 1; i < out.size(); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

bool isExistingNonDirectory(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

std::optional<std::filesystem::path> locateInputFile(const std::string& named, const std::string& directory,
                                                     const std::filesystem::path& assetsRoot) {
    // "assets/" and "assets" name the same folder; its parent is the same either way.
    const std::filesystem::path root = assetsRoot.has_filename() ? assetsRoot : assetsRoot.parent_path();
    std::vector<std::filesystem::path> folders;
    if (!directory.empty())
        folders.emplace_back(directory);
    folders.push_back(root.parent_path() / "InputFiles");
    folders.push_back(root / "InputFiles");
    folders.push_back(root / "AmigaFiles" / "InputFiles");
    folders.push_back(root);

    const std::string variants[] = {named, withLowerCaseExtension(named)};
    for (const auto& folder : folders)
        for (const std::string& name : variants) {
            const std::filesystem::path candidate = folder / name;
            if (isExistingNonDirectory(candidate))
                return candidate;
        }
    return std::nullopt;
}

} // namespace BuildKit
