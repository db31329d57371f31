/*
 * Computes a display order as indices and leaves the names untouched, so a caller can move its
 * larger items into place once, after sorting.
 */
#include "diskkit/preview/PreviewTreeBuilder.hpp"

#include <algorithm>
#include <numeric>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace DiskKit {

std::vector<size_t> previewNameOrder(const std::vector<std::string_view>& names,
                                     const std::vector<bool>& isDirectory, bool directoriesFirst) {
    // Fold each name once instead of at every comparison: listings of thousands of entries.
    std::vector<icu::UnicodeString> keys;
    keys.reserve(names.size());
    for (const auto name : names) {
        keys.push_back(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())))
                           .foldCase(U_FOLD_CASE_DEFAULT));
    }
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // For "b", "A", "a" the keys are "b", "a", "a" and the result is 1, 2, 0. Two directories must
    // fall through to the name comparison, because a comparator that put each before the other
    // would break the sort.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (directoriesFirst && isDirectory[a] != isDirectory[b])
            return bool(isDirectory[a]);
        return keys[a].compare(keys[b]) < 0;
    });
    return order;
}

} // namespace DiskKit
