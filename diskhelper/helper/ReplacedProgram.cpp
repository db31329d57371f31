/*
 * Judges by the ending of the /proc/self/exe link; readlink() adds no terminating null, so its
 * length bounds the text compared.
 */
#include "diskhelper/helper/ReplacedProgram.hpp"

#include <unistd.h>

#include <array>
#include <string_view>

namespace OrvaneDiskHelper {

bool ownProgramReplaced() {
    std::array<char, 4096> link{};
    const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size() - 1);
    return length > 0 && std::string_view(link.data(), static_cast<size_t>(length)).ends_with(" (deleted)");
}

} // namespace OrvaneDiskHelper
