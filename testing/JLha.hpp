#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace OrvaneTesting {

struct JLhaArchiveSpec {
    std::filesystem::path archive;
    std::string method; // "-lh5-"...
    int level = 0;
};

// Packs the same files (relative to `base`) into every archive of `specs` with the jLHA
// library, through a small Java program compiled on first use (needs default-jdk-headless and
// libjlha-java).
void jlhaPack(const std::filesystem::path& base, const std::vector<std::string>& files,
              const std::vector<JLhaArchiveSpec>& specs);

} // namespace OrvaneTesting
