#pragma once

#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

// "imp3-community-tools": the libraries and command-line tools the IMP3 chat client needs, each
// taken from its Aminet archive through the download cache; a file already on the image is kept.
namespace IMP3CommunityToolsStep {

struct Item {
    std::string path;    // on the Aminet host
    std::string archive; // also its name in the download cache
    std::string member;  // the file in the archive, any case
    std::string dest;    // on the boot partition
    std::optional<std::string> pathHint;
};

// The eleven files, in the order they are staged.
extern const std::vector<Item> items;

} // namespace IMP3CommunityToolsStep

} // namespace BuildKit
