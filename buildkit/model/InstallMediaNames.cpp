/*
 * Finds the release number in an install medium's file name by searching the lower-cased name for
 * the texts of an ordered table.
 */
#include "buildkit/model/InstallMediaNames.hpp"

#include <string>
#include <vector>

namespace BuildKit::AmigaOSVersionDetector {

namespace {
// The views point at string literals, which live as long as the program, so the static table can
// keep them.
struct Row {
    std::vector<std::string_view> texts;
    AmigaOSVersion version;
};
} // namespace

AmigaOSVersion version(std::string_view fileName) {
    // Longer release numbers first: "3.2.2.1" also contains "3.2.2" and "3.2".
    static const std::vector<Row> rows{
        {{"3.2.2.1", "3_2_2_1", "3221"}, AmigaOSVersion::v3221},
        {{"3.2.3", "3_2_3", "323"}, AmigaOSVersion::v323},
        {{"3.2.2", "3_2_2", "322"}, AmigaOSVersion::v322},
        {{"3.2.1", "3_2_1", "321"}, AmigaOSVersion::v321},
        {{"3.1.4", "3_1_4", "314"}, AmigaOSVersion::v314},
        {{"3.2", "3_2"}, AmigaOSVersion::v32},
        {{"3.9", "3_9"}, AmigaOSVersion::v39},
        {{"3.1", "3_1"}, AmigaOSVersion::v31},
    };
    std::string lower(fileName);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Row order decides, not the position in the name. The two-part releases have no digits-only
    // text, so "os39.iso" gives `unknown` while "os322.iso" gives `v322`.
    for (const Row& row : rows)
        for (std::string_view text : row.texts)
            if (lower.find(text) != std::string::npos)
                return row.version;
    return AmigaOSVersion::unknown;
}

} // namespace BuildKit::AmigaOSVersionDetector
