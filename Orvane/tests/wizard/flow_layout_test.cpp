// The step strip's wrapping rows: the cases of the layout's rules, and a property run against the
// row rule written out again here.

#include <random>

#include <gtest/gtest.h>

#include "Orvane/core/wizard/FlowLayout.hpp"

using Orvane::FlowLayout;

namespace {

std::vector<std::vector<size_t>> indicesOf(const std::vector<FlowLayout::Row>& rows) {
    std::vector<std::vector<size_t>> out;
    for (const auto& row : rows)
        out.push_back(row.indices);
    return out;
}

// The row rule as the layout describes it: a child joins the row unless the row already holds one
// and the child (after the spacing, when the row has width) would pass the maximum.
std::vector<std::vector<size_t>> referenceRows(const std::vector<QSizeF>& sizes, double maxWidth,
                                               double spacing) {
    std::vector<std::vector<size_t>> rows;
    double width = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width();
        const double gap = width > 0 ? spacing : 0;
        if (!rows.empty() && !rows.back().empty() && width + gap + w > maxWidth) {
            rows.push_back({i});
            width = w;
            continue;
        }
        if (rows.empty())
            rows.emplace_back();
        rows.back().push_back(i);
        width += gap + w;
    }
    return rows;
}

} // namespace

TEST(FlowLayout, RowsWrapAtTheWidthAndKeepOversizedChildren) {
    const FlowLayout layout{6, 6};
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        double maxWidth;
        std::vector<std::vector<size_t>> rows;
        std::vector<double> widths;
    };
    const std::vector<Case> cases{
        {"no children", {}, 100, {}, {}},
        {"two fit, the third wraps", {{40, 20}, {40, 22}, {30, 10}}, 100, {{0, 1}, {2}}, {86, 30}},
        {"exactly the width still fits", {{47, 10}, {47, 10}}, 100, {{0, 1}}, {100}},
        {"one wider than the width stands alone",
         {{20, 10}, {150, 10}, {20, 10}},
         100,
         {{0}, {1}, {2}},
         {20, 150, 20}},
        {"no spacing after a zero-wide child", {{0, 10}, {100, 10}}, 100, {{0, 1}}, {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = layout.computeRows(c.sizes, c.maxWidth);
        EXPECT_EQ(indicesOf(rows), c.rows);
        std::vector<double> widths;
        for (const auto& row : rows)
            widths.push_back(row.width);
        EXPECT_EQ(widths, c.widths);
    }
    const auto rows = layout.computeRows({{40, 20}, {40, 22}, {30, 10}}, 100);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].height, 22) << "the tallest child of the row";
}

TEST(FlowLayout, MeasuringAndPlacing) {
    const FlowLayout layout{6, 6};
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, {}), QSizeF(0, 0));
    EXPECT_EQ(layout.sizeThatFits(250.0, {}), QSizeF(250, 0));
    // Two rows of 20 and 22 with 6 between them; the width offered, not the widest row.
    EXPECT_EQ(layout.sizeThatFits(100.0, {{40, 20}, {40, 20}, {30, 22}}), QSizeF(100, 48));
    // Without a width the widest child sets it, so children that do not fit beside it stack.
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, {{50, 10}, {60, 10}, {40, 10}}), QSizeF(60, 42));

    // Rows are centred; a shorter child sits at the top of its row.
    const auto frames = layout.place(QRectF(10, 5, 100, 200), {{40, 20}, {40, 10}, {30, 10}});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], QRectF(17, 5, 40, 20));
    EXPECT_EQ(frames[1], QRectF(63, 5, 40, 10));
    EXPECT_EQ(frames[2], QRectF(45, 31, 30, 10));
    // An oversized child overflows both edges equally.
    EXPECT_EQ(layout.place(QRectF(0, 0, 100, 50), {{140, 10}})[0], QRectF(-20, 0, 140, 10));
}

TEST(FlowLayout, RowsMatchTheRuleForRandomChildren) {
    std::mt19937 random(20260517);
    std::uniform_int_distribution<int> count(0, 14), width(0, 160), height(1, 40), maxWidth(0, 400);
    for (int round = 0; round < 500; ++round) {
        std::vector<QSizeF> sizes(size_t(count(random)));
        for (auto& size : sizes)
            size = QSizeF(width(random), height(random));
        const double w = maxWidth(random);
        const FlowLayout layout{6, 4};
        const auto rows = layout.computeRows(sizes, w);
        ASSERT_EQ(indicesOf(rows), referenceRows(sizes, w, 6)) << "round " << round;
        for (const auto& row : rows) {
            double expected = 0, tallest = 0;
            for (const size_t i : row.indices) {
                expected += (expected > 0 ? 6 : 0) + sizes[i].width();
                tallest = std::max(tallest, sizes[i].height());
            }
            EXPECT_DOUBLE_EQ(row.width, expected);
            EXPECT_DOUBLE_EQ(row.height, tallest);
            EXPECT_TRUE(row.width <= w || row.indices.size() == 1) << "only a lone child passes the width";
        }
    }
}
