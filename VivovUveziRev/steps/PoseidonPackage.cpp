/*
 * Builds each item lower-cased and without blanks, and compares it whole, so "Poseidon " matches
 * but "poseidon2" does not.
 */
#include "VivovUveziRev/steps/PoseidonPackage.hpp"

#include <cctype>
#include <string>

namespace VivovUveziRev {

bool packageListIncludesPoseidon(std::string_view packagesCSV) {
    std::string item;
    const auto matches = [&] { return item == "poseidon"; };
    for (const char c : packagesCSV) {
        if (c == ',') {
            if (matches())
                return true;
            item.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            item += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // No comma follows the last item, so it is compared here.
    return matches();
}

} // namespace VivovUveziRev
