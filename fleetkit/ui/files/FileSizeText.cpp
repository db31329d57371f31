#include "fleetkit/ui/files/FileSizeText.hpp"

namespace FleetKit {

std::string fileSizeText(int64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    if (bytes < 1'048'576)
        return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes / 1'048'576) + " MB";
}

} // namespace FleetKit
