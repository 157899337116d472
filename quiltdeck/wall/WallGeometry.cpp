/*
 * Computes every frame of the wall from the struct's plain fields. The column count comes from the
 * tile count alone, rows follow from it, and cells, slot frames and hit tests all derive from the
 * grid area left under the bar and the tab bar. Widths and heights that would come out negative or
 * not finite are clamped to zero; the grip scale gives none instead. Nothing is cached, so each
 * call reads the fields as they stand.
 */
#include "quiltdeck/wall/WallGeometry.h"

#include <algorithm>
#include <cmath>

namespace quiltdeck {

namespace {

// A whole index in 0…last; a point that is not a number counts as 0.
size_t clampedIndex(double value, size_t last) {
    // Comparing in doubles before the cast keeps huge values from overflowing size_t. For example,
    // 2.7 with last 3 gives 2, and 5.0 gives 3.
    if (std::isnan(value) || value <= 0) return 0;
    const double truncated = std::trunc(value);
    return truncated >= static_cast<double>(last) ? last : static_cast<size_t>(truncated);
}

}  // namespace

size_t WallGeometry::columns(size_t count) {
    if (count <= 1) return 1;
    if (count <= 4) return 2;
    if (count <= 9) return 3;
    if (count <= 16) return 4;
    return 5;
}

size_t WallGeometry::rows(size_t count) {
    const size_t c = columns(count);
    // This is a ceiling division: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows. No tiles give 0
    // rows, although columns(0) is 1.
    return count == 0 ? 0 : (count + c - 1) / c;
}

WallGeometry::Rect WallGeometry::barFrame() const {
    // A hidden bar is parked above the top edge at a negative y that scales with the text. For
    // example, a textScale of 1.5 puts it at -78, 78 points high.
    return Rect{0, barHidden ? barParkedY * textScale : top, width, barHeight * textScale};
}

WallGeometry::Rect WallGeometry::tabBarFrame() const {
    return Rect{0, barHidden ? tabBarParkedY * textScale : top + barHeight * textScale, width, tabBarHeight * textScale};
}

double WallGeometry::gridHeight() const { return std::max(0.0, height - gridTop()); }

WallGeometry::Size WallGeometry::cell() const {
    if (count == 0) return {};
    const double c = static_cast<double>(columns(count)), r = static_cast<double>(rows(count));
    // With width 1000 and 4 tiles (2 columns), each cell is (1000 - 3 × 18) / 2 = 473 wide.
    const double w = (width - gap * (c + 1)) / c, h = (gridHeight() - gap * (r + 1)) / r;
    return {std::isfinite(w) ? std::max(w, 0.0) : 0.0, std::isfinite(h) ? std::max(h, 0.0) : 0.0};
}

WallGeometry::Rect WallGeometry::slotFrame(size_t slot) const {
    const size_t c = columns(count);
    const Size size = cell();
    // Slots fill row by row: slot 4 of 3 columns is column 1, row 1.
    const double column = static_cast<double>(slot % c), row = static_cast<double>(slot / c);
    return Rect{gap + column * (size.width + gap), gridTop() + gap + row * (size.height + gap), size.width,
                size.height};
}

WallGeometry::Rect WallGeometry::zoomFrame(double scale) const {
    const double h = gridHeight();
    // The width is capped at width - 36 and then centred, so at least 18 points stay on each side.
    // With width 1000 at scale 2, the wanted 1160 is capped to 964 at x 18.
    const double zw = std::max(0.0, std::min(width * zoomWidthShare * scale, width - zoomMargin));
    const double zh = std::max(0.0, std::min(h * zoomHeightShare * scale, h - zoomMargin));
    return Rect{(width - zw) * 0.5, gridTop() + (h - zh) * 0.5, zw, zh};
}

std::optional<size_t> WallGeometry::slotIndex(Point p) const {
    if (count == 0) return std::nullopt;
    const size_t c = columns(count), r = rows(count);
    const Size size = cell();
    // Cells are never negative, so the pitch is at least the gap.
    const double columnPitch = size.width + gap, rowPitch = size.height + gap;
    // The pitch is at least 18, so the division is defined. Points in the left margin give 0 and
    // points past the right edge give the last column.
    const size_t column = clampedIndex((p.x - gap) / columnPitch, c - 1);
    const size_t row = clampedIndex((p.y - gridTop() - gap) / rowPitch, r - 1);
    // A point beyond a short last row falls to the last tile: 5 tiles in 3 columns, row 1, column
    // 2 gives 5, which is clamped to 4.
    return std::min(row * c + column, count - 1);
}

std::optional<double> WallGeometry::gripScale(Point corner, Point centre) const {
    const double fullWidth = width * zoomWidthShare, fullHeight = gridHeight() * zoomHeightShare;
    // The negated comparison also returns none when a size is NaN.
    if (!(fullWidth > 0) || !(fullHeight > 0)) return std::nullopt;
    // The offset is doubled because the centre stays put, and it never goes below the minimum
    // size. Taking the larger ratio keeps both minimums: a corner 290 points right of the centre
    // against a full width of 580 gives scale 1.
    const double wantedWidth = std::max(2 * (corner.x - centre.x), zoomMinimumWidth);
    const double wantedHeight = std::max(2 * (corner.y - centre.y), zoomMinimumHeight);
    const double scale = std::max(wantedWidth / fullWidth, wantedHeight / fullHeight);
    if (!std::isfinite(scale)) return std::nullopt;
    return scale;
}

WallGeometry::Rect WallGeometry::emptyCardFrame(double contentHeight) const {
    const double h = gridHeight();
    // The y is centred, lifted 20 points, and kept at least 24 points below the grid top.
    const double eh = std::isfinite(contentHeight) ? std::ceil(std::max(contentHeight, 0.0)) : 0.0;
    const double y = gridTop() + std::max(emptyMinimumTop, (h - eh) * 0.5 - emptyLift);
    return Rect{emptyLeft, y, std::max(0.0, emptyCardWidth()), eh};
}

}  // namespace quiltdeck
