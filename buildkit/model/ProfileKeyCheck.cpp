/*
 * Finds the members of a profile document that a known document lacks, and suggests the name that
 * was probably meant. A recursive walk goes down both documents together, carrying the path so far
 * and one shared result list. For an unknown member it measures the edit distance to the known
 * names of the same object and keeps the closest. Whether the finding concerns the machine is
 * judged by that suggested name, not by the mistyped one.
 */
#include "buildkit/model/ProfileKeyCheck.hpp"

#include <algorithm>
#include <set>

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

namespace {

// The members whose value decides what machine is built (its platform, processor, cards, sizes
// and AmigaOS), and the sections that hold them.
bool choosesTheMachine(const std::string& key) {
    // The section names belong here as well: a mistyped "hardware" loses all the settings inside
    // it at once.
    static const std::set<std::string> keys{"targetPlatform",
                                            "emulatorProfile",
                                            "emulatorCPU",
                                            "misterCore",
                                            "classicMachine",
                                            "classicAccelerator",
                                            "classicRTGCard",
                                            "classicNetworkCard",
                                            "classicUSBCard",
                                            "pistormBoard",
                                            "totalImageGB",
                                            "sizeReductionMB",
                                            "dh0PartitionMiB",
                                            "dh1PartitionMiB",
                                            "fatPartitionMiB",
                                            "amigaPartitions",
                                            "exchangePartitionMiB",
                                            "installMediaVersionChoice",
                                            "mode",
                                            "hardware",
                                            "partitions",
                                            "media",
                                            "build",
                                            "configuration"};
    return keys.count(key) > 0;
}

void walk(const nlohmann::json& document, const nlohmann::json& known, const std::string& at,
          std::vector<UnknownProfileKey>& found) {
    // Elements are compared in pairs up to the end of the shorter array, and their index goes into
    // the path, as in "amigaPartitions[0]".
    if (document.is_array() && known.is_array()) {
        for (size_t i = 0; i < document.size() && i < known.size(); ++i)
            walk(document[i], known[i], at + "[" + std::to_string(i) + "]", found);
        return;
    }
    // Plain values and pairs of different kinds end the descent here; only names are checked, not
    // values.
    if (!document.is_object() || !known.is_object())
        return;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string path = at.empty() ? it.key() : at + "." + it.key();
        const auto match = known.find(it.key());
        if (match != known.end()) {
            // Only a member known on both sides is entered. An unknown one is reported once as a
            // whole, without a line for what it contains.
            walk(it.value(), *match, path, found);
            continue;
        }
        if (it.value().is_null())
            continue;
        UnknownProfileKey key{path, std::nullopt, false};
        // Starting at 3 lets only distances of 1 or 2 qualify: "targetPlatfrom" is 2 from
        // "targetPlatform", as two letters are replaced. The strict comparison below keeps the
        // first of several equally close names.
        size_t best = 3;
        for (auto k = known.begin(); k != known.end(); ++k) {
            const size_t distance = nameDistance(it.key(), k.key());
            if (distance < best) {
                best = distance;
                key.nearest = k.key();
            }
        }
        key.changesTheMachine = key.nearest && choosesTheMachine(*key.nearest);
        found.push_back(std::move(key));
    }
}

} // namespace

// Works through the edit-distance table with a single row. After round i, row[j] is the distance
// between the first i bytes of `a` and the first j bytes of `b`. Bytes are compared, so a changed
// non-ASCII letter can count more than once.
size_t nameDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value for j - 1, which the row has already overwritten by the
        // time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are deleting a letter of `a`, inserting one of `b`, and keeping
            // or replacing the current one.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string unknownProfileKeyLine(const UnknownProfileKey& key) {
    return key.nearest
               ? localized("⚠️ Profile: %@ is not read by this version of Orvane; did you mean “%@”?",
                           {key.path, *key.nearest})
               : localized("⚠️ Profile: %@ is not read by this version of Orvane.", {key.path});
}

std::vector<UnknownProfileKey> unknownProfileKeys(const nlohmann::json& document,
                                                  const nlohmann::json& known) {
    std::vector<UnknownProfileKey> found;
    // The empty starting path keeps top-level names free of a leading dot.
    walk(document, known, "", found);
    return found;
}

} // namespace BuildKit
