/*
 * Compares a profile's configuration as it was given with the one applied, and turns each
 * difference it looks for into a warning line. Single settings come first, then the partitions in
 * list order, so the lines follow a fixed order. The lines share one sentence pattern that takes
 * the member, the value given, the reason and the value used. A separate function words the
 * warning about a format version that is too new.
 */
#include "buildkit/model/ProfileCoercions.hpp"

#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/Localization.hpp"

namespace BuildKit {

namespace {

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Separates with a comma from the second size on: 512 and 1024 give "512, 1024", and an empty list
// gives empty text.
std::string joinedSizes(const std::vector<int64_t>& sizes) {
    std::string text;
    for (int64_t size : sizes)
        text += (text.empty() ? "" : ", ") + std::to_string(size);
    return text;
}

// The values fill the %@ places from left to right, so their order here must match the sentence.
std::string replaced(const std::string& member, const std::string& given, const std::string& reason,
                     const std::string& used) {
    return localized("⚠️ Profile: %@ %@ is not used (%@); %@ is used instead.",
                     {member, given, reason, used});
}

} // namespace

std::vector<std::string> profileCoercions(const BuildConfiguration& stored,
                                          const BuildConfiguration& applied) {
    std::vector<std::string> lines;
    if (stored.hardware.classicRTGCard != applied.hardware.classicRTGCard)
        lines.push_back(
            replaced("hardware.classicRTGCard", inQuotes(rawValue(stored.hardware.classicRTGCard)),
                     localized("the card does not fit the %@", {rawString(applied.hardware.classicMachine)}),
                     inQuotes(rawValue(applied.hardware.classicRTGCard))));
    if (stored.partitions.totalImageGB != applied.partitions.totalImageGB)
        lines.push_back(replaced("partitions.totalImageGB", std::to_string(stored.partitions.totalImageGB),
                                 localized("an image is 2 to 1000 GB"),
                                 std::to_string(applied.partitions.totalImageGB)));
    if (stored.partitions.fatPartitionMiB != applied.partitions.fatPartitionMiB)
        lines.push_back(replaced("partitions.fatPartitionMiB",
                                 std::to_string(stored.partitions.fatPartitionMiB),
                                 localized("the FAT32 boot partition is 256 to 8192 MiB"),
                                 std::to_string(applied.partitions.fatPartitionMiB)));

    const auto& given = stored.partitions.amigaPartitions;
    const auto& used = applied.partitions.amigaPartitions;
    // Partitions are paired by position, so the lines are right only while applying a profile
    // keeps the list's order. The loop ends with the shorter list.
    for (size_t i = 0; i < given.size() && i < used.size(); ++i) {
        // Gives a path such as "partitions.amigaPartitions[1].sizeMiB (DH1)". The name is the one
        // given in the profile, which is what the user can look up there.
        const auto member = [&](const char* field) {
            return "partitions.amigaPartitions[" + std::to_string(i) + "]." + field + " (" + given[i].name +
                   ")";
        };
        // The filesystem in effect after applying. It is named as the replacement for an unknown
        // one, and it decides which block sizes the last check lists.
        const AmigaFileSystem fs = used[i].fileSystem();
        // Tests the given text itself instead of comparing both sides, since the applied partition
        // may still carry the same unknown name. The match is exact, so a known name in another
        // letter case is reported too.
        if (!fromRawValue<AmigaFileSystem>(given[i].fileSystemID))
            lines.push_back(replaced(member("fileSystemID"), inQuotes(given[i].fileSystemID),
                                     localized("it names no filesystem"), inQuotes(rawValue(fs))));
        // The texts "true" and "false" are fixed because the repair only ever clears this flag: a
        // later partition that also asks for the remaining space loses it.
        if (given[i].usesRemainingSpace != used[i].usesRemainingSpace)
            lines.push_back(replaced(member("usesRemainingSpace"), "true",
                                     localized("only the first such partition takes the remaining space"),
                                     "false"));
        if (given[i].sizeMiB != used[i].sizeMiB)
            lines.push_back(replaced(member("sizeMiB"), std::to_string(given[i].sizeMiB),
                                     localized("a partition is at least 256 MiB"),
                                     std::to_string(used[i].sizeMiB)));
        if (given[i].blockSize != used[i].blockSize)
            lines.push_back(
                replaced(member("blockSize"), std::to_string(given[i].blockSize),
                         localized("%@ supports %@ B", {shortName(fs), joinedSizes(allowedBlockSizes(fs))}),
                         std::to_string(used[i].blockSize)));
    }
    return lines;
}

std::vector<std::string> profileFormatVersionNotes(int64_t formatVersion) {
    // An equal or older version gives an empty list, so a caller can append the result without a
    // check.
    if (formatVersion <= BuildProfileFile::currentFormatVersion)
        return {};
    // The casts give the arguments the type %lld stands for, as int64_t is plain long on some
    // platforms.
    return {
        localized("⚠️ Profile: formatVersion %lld is newer than this version knows; the file is read as "
                  "format %lld, and what that format does not hold is left out.",
                  {static_cast<long long>(formatVersion),
                   static_cast<long long>(BuildProfileFile::currentFormatVersion)})};
}

} // namespace BuildKit
