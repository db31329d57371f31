#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"

namespace BuildKit {

// What applying a profile changes of what it asked for. `stored` is the configuration as the
// profile file gave it, `applied` what BuildConfiguration::applyingProfile made of it (a card
// that does not fit the machine, the image size, the FAT32 size, partition sizes, remaining-space
// flags and block sizes repaired), and a filesystem name that names none, which every use takes
// as FFS. One warning line per value, naming the member, the value given and the value used, so
// that a profile is never built as something else without a word.
std::vector<std::string> profileCoercions(const BuildConfiguration& stored,
                                          const BuildConfiguration& applied);

// The warning for a profile file of a format newer than this version writes (read as the current
// one, unknown members ignored); nothing for the current format or an older one.
std::vector<std::string> profileFormatVersionNotes(int64_t formatVersion);

} // namespace BuildKit
