/*
 * Works out positions for the icons of a drawer from those that are already well placed. plan
 * picks stock icons that do not overlap as anchors, has clusterModes reduce their coordinates to
 * columns and rows, and deals the remaining icons out below the last row. It only computes and
 * leaves applying the placements to its caller. drawerWindowRect stands apart and reads a window
 * rectangle from the raw bytes of an icon.
 */
#include "buildkit/steps/icons/DrawerIconLayout.hpp"

#include <algorithm>
#include <set>

#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit::DrawerIconLayout {

namespace {
constexpr size_t drawerDataPointer = 66;
constexpr size_t windowLeft = 78;
constexpr size_t windowEnd = 86;

int16_t signed16(DiskKit::ByteView data, size_t at) {
    return static_cast<int16_t>(DiskKit::readBE16(data, at));
}

// Taken in 64 bits, so that two 32-bit coordinates far apart cannot overflow the difference.
int64_t distance(int64_t a, int64_t b) {
    return a > b ? a - b : b - a;
}
} // namespace

// The rectangle is four signed big-endian 16-bit values at offsets 78, 80, 82 and 84, hence the
// minimum of 86 bytes. Four zero bytes at offset 66 mean there is no drawer data, and nothing is
// returned.
std::optional<WindowRect> drawerWindowRect(DiskKit::ByteView info) {
    if (info.size() < windowEnd)
        return std::nullopt;
    if (info[drawerDataPointer] == 0 && info[drawerDataPointer + 1] == 0 &&
        info[drawerDataPointer + 2] == 0 && info[drawerDataPointer + 3] == 0)
        return std::nullopt;
    return WindowRect{signed16(info, windowLeft), signed16(info, windowLeft + 2),
                      signed16(info, windowLeft + 4), signed16(info, windowLeft + 6)};
}

std::vector<int32_t> clusterModes(std::vector<int32_t> values) {
    std::sort(values.begin(), values.end());
    std::vector<int32_t> modes;
    for (size_t start = 0; start < values.size();) {
        size_t end = start + 1;
        // Each value is compared with its neighbour, not with the start of the cluster, so a chain
        // may span more than 30. Values 10, 12, 12, 40, 100 form the clusters 10 to 40 and 100,
        // with the modes 12 and 100.
        while (end < values.size() && int64_t(values[end]) - values[end - 1] <= 30)
            ++end;
        // Sorted, so equal values stand together and the first longest run is the smallest mode.
        int32_t mode = values[start];
        size_t best = 0;
        for (size_t run = start; run < end;) {
            size_t runEnd = run;
            while (runEnd < end && values[runEnd] == values[run])
                ++runEnd;
            if (runEnd - run > best) {
                best = runEnd - run;
                mode = values[run];
            }
            run = runEnd;
        }
        modes.push_back(mode);
        start = end;
    }
    return modes;
}

std::optional<Plan> plan(const std::vector<Icon>& icons) {
    std::vector<const Icon*> candidates;
    for (const Icon& icon : icons)
        if (icon.stock && icon.x && icon.y)
            candidates.push_back(&icon);
    // Anchors are taken greedily in this order, so of two overlapping icons the curated one stays,
    // then the higher one, then the one further left.
    std::sort(candidates.begin(), candidates.end(), [](const Icon* a, const Icon* b) {
        if (a->curated != b->curated)
            return a->curated;
        if (*a->y != *b->y)
            return *a->y < *b->y;
        if (*a->x != *b->x)
            return *a->x < *b->x;
        return lowercasedText(a->name) < lowercasedText(b->name);
    });
    std::vector<const Icon*> anchors;
    for (const Icon* candidate : candidates) {
        // Both distances must be small to overlap: an icon at (59,49) collides with an anchor at
        // (20,20), one at (60,20) does not.
        const bool overlaps = std::any_of(anchors.begin(), anchors.end(), [&](const Icon* anchor) {
            return distance(*anchor->x, *candidate->x) <= 39 && distance(*anchor->y, *candidate->y) <= 29;
        });
        if (!overlaps)
            anchors.push_back(candidate);
    }
    // Past this point there is at least one column and one row, which rows.back() and the division
    // by n below rely on.
    if (anchors.empty())
        return std::nullopt;

    std::vector<int32_t> xs, ys;
    std::set<std::string> anchorNames;
    for (const Icon* anchor : anchors) {
        xs.push_back(*anchor->x);
        ys.push_back(*anchor->y);
        anchorNames.insert(anchor->name);
    }
    Plan result;
    result.columns = clusterModes(xs);
    const auto rows = clusterModes(ys);
    result.rowPitch = 61;
    if (rows.size() > 1) {
        std::vector<int64_t> gaps;
        for (size_t i = 1; i < rows.size(); ++i)
            gaps.push_back(int64_t(rows[i]) - rows[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        // The median gap, the upper one for an even count: rows 10, 70 and 140 give gaps 60 and
        // 70, and the pitch is 70. A single row has no gap and keeps 61.
        result.rowPitch = gaps[gaps.size() / 2];
    }

    std::vector<const Icon*> others;
    // This includes stock icons that lost to an overlapping anchor and icons that lack a position.
    for (const Icon& icon : icons)
        if (!anchorNames.contains(icon.name))
            others.push_back(&icon);
    std::stable_sort(others.begin(), others.end(), [](const Icon* a, const Icon* b) {
        return lowercasedText(a->name) < lowercasedText(b->name);
    });
    const int64_t lastRow = rows.back();
    const size_t n = result.columns.size();
    result.bottomY = lastRow;
    for (size_t k = 0; k < others.size(); ++k) {
        // Slots fill row by row. With columns 10 and 90, last row 100 and pitch 61, the first
        // three icons get (10,161), (90,161) and (10,222).
        const Point slot{result.columns[k % n], lastRow + int64_t(k / n + 1) * result.rowPitch};
        result.bottomY = std::max(result.bottomY, slot.y);
        const Icon& icon = *others[k];
        // An icon already in its slot gets no placement, but the slot stays taken and has been
        // counted in bottomY.
        if (icon.x && icon.y && *icon.x == slot.x && *icon.y == slot.y)
            continue;
        result.placements[icon.name] = slot;
    }
    return result;
}

} // namespace BuildKit::DrawerIconLayout
