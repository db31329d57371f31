#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "InspectCardHelpers.hpp"
#include "testing/TempFiles.hpp"

namespace InspectTesting {

// One AmigaOS system as files: "S/Startup-Sequence" -> its bytes.
using SystemFiles = std::map<std::string, std::string>;

// An RDB image written by diskwright with one DOS\3 partition per system, named DH0, DH1, ...,
// each holding the files of its system.
inline std::filesystem::path makeSystemImage(const std::filesystem::path& folder,
                                             const std::vector<SystemFiles>& systems) {
    const auto image = folder / "systems.hdf";
    std::vector<std::string> build{"disk", "rdb-build", image.string(),
                                   std::to_string(4 * 1024 * 1024 * (systems.size() + 1))};
    for (size_t i = 0; i < systems.size(); ++i)
        build.insert(build.end(), {"--part", "DH" + std::to_string(i) + ":DOS3:6"});
    diskwright(build);
    for (size_t i = 0; i < systems.size(); ++i) {
        const std::string partition = "DH" + std::to_string(i);
        diskwright({"disk", "rdb-format", image.string(), partition, "System" + std::to_string(i)});
        const auto host = folder / ("system" + std::to_string(i));
        for (const auto& [path, bytes] : systems[i]) {
            std::filesystem::create_directories((host / path).parent_path());
            OrvaneTesting::writeText(host / path, bytes);
        }
        if (!std::filesystem::exists(host))
            continue;
        for (const auto& top : std::filesystem::directory_iterator(host))
            diskwright({"disk", "fs", "copy", image.string(), partition, top.path().string(),
                        top.path().filename().string()});
    }
    return image;
}

} // namespace InspectTesting
