// The colour and depth buffers and their clears.
#include "platform/raster/framebuffer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace raster {

// A few pixels of slack past the last row let the span loops read and write whole groups of pixels
// at a row's end without stepping outside the allocation.
constexpr std::size_t kSlack = 16;

namespace {

void FillWords(WORD* first, std::size_t count, WORD value) {
    // A plain byte fill when both bytes agree (black, and the far depth 0xFFFF).
    if ((value >> 8) == (value & 0xFF)) {
        std::memset(first, value & 0xFF, count * sizeof(WORD));
    } else {
        std::fill_n(first, count, value);
    }
}

// Whether count pixels at a and b are the same. The page's C library compares a byte at a time
// unless both are 4-byte aligned (half of all rows, each starting at its first drawn column), so
// there the comparison takes sixteen bytes at a time itself; elsewhere the C library's own is
// faster.
bool SamePixels(const WORD* a, const WORD* b, std::size_t count) {
#if defined(__EMSCRIPTEN__)
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x[2], y[2];
        std::memcpy(x, a + i, sizeof x);
        std::memcpy(y, b + i, sizeof y);
        if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0) return false;
    }
    for (; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
#else
    return std::memcmp(a, b, count * sizeof(WORD)) == 0;
#endif
}

}  // namespace

Framebuffer::Framebuffer(int width, int height, bool withDepth) : width_(width), height_(height) {
    assert(width > 0 && height > 0);
    const std::size_t size = std::size_t(width) * std::size_t(height) + kSlack;
    // Both colour buffers start black, as zeroed words are; the depth buffer starts with a clear to
    // the far plane pending in every row, carried out as rows are first drawn into.
    back_.pixels = ZeroedWords(size);
    back_.rows.assign(std::size_t(height), RowState{0});
    front_.pixels = ZeroedWords(size);
    front_.rows = back_.rows;
    if (withDepth) {
        depth_.pixels = ZeroedWords(size);
        depth_.rows.assign(std::size_t(height), RowState{});
        pendingDepth_.assign(std::size_t(height), 0xFFFF);
    }
    presentedRows_.assign(std::size_t(height), RowState{});
    changedBands_.reserve(std::size_t(height));
}

void Framebuffer::FillRow(Surface& surface, int y, WORD value) const {
    RowState& row = surface.rows[y];
    // Most rows of a frame were not drawn into: they already hold the value and are left alone.
    if (row.value == value && row.first > row.last) return;
    WORD* pixels = surface.pixels.data() + std::ptrdiff_t(y) * width_;
    if (row.value != value) {
        FillWords(pixels, std::size_t(width_), value);
    } else if (row.first <= row.last) {
        FillWords(pixels + row.first, std::size_t(row.last - row.first + 1), value);
    }
    row = RowState{value};
}

void Framebuffer::FillPart(Surface& surface, const PixelRect& rect, WORD value) const {
    for (int y = rect.top; y < rect.bottom; ++y) {
        WORD* row = surface.pixels.data() + std::ptrdiff_t(y) * width_;
        std::fill(row + rect.left, row + rect.right, value);
        if (surface.rows[y].value != value) surface.rows[y].Widen(rect.left, rect.right - 1);
    }
}

void Framebuffer::PrepareDepthRows(int first, int last) const {
    assert(first >= 0 && last < height_);
    for (int y = first; y <= last; ++y) {
        if (pendingDepth_[y] == kUnknown) continue;
        FillRow(depth_, y, static_cast<WORD>(pendingDepth_[y]));
        pendingDepth_[y] = kUnknown;
    }
}

const WORD* Framebuffer::Depth() const {
    PrepareDepthRows(0, height_ - 1);
    return depth_.pixels.data();
}

WORD* Framebuffer::ColourForWriting(const PixelRect& rect) {
    assert(rect.left >= 0 && rect.top >= 0 && rect.right <= width_ && rect.bottom <= height_);
    if (rect.left < rect.right) {
        for (int y = rect.top; y < rect.bottom; ++y) back_.rows[y].Widen(rect.left, rect.right - 1);
    }
    return back_.pixels.data();
}

Framebuffer::DrawnColumns Framebuffer::ColourDrawn(int row, WORD clearValue) const {
    assert(row >= 0 && row < height_);
    const RowState& state = back_.rows[row];
    if (state.value != clearValue) return {0, width_ - 1};
    return {state.first, state.last};
}

void Framebuffer::ClearColour(const PixelRect& rect, WORD value) {
    assert(rect.left >= 0 && rect.top >= 0 && rect.right <= width_ && rect.bottom <= height_);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    if (rect.left == 0 && rect.right == width_) {
        for (int y = rect.top; y < rect.bottom; ++y) FillRow(back_, y, value);
        return;
    }
    FillPart(back_, rect, value);
}

void Framebuffer::ClearDepth(const PixelRect& rect, WORD value) {
    assert(HasDepth());
    assert(rect.left >= 0 && rect.top >= 0 && rect.right <= width_ && rect.bottom <= height_);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    if (rect.left == 0 && rect.right == width_) {
        for (int y = rect.top; y < rect.bottom; ++y) pendingDepth_[y] = value;
        return;
    }
    PrepareDepthRows(rect.top, rect.bottom - 1);
    FillPart(depth_, rect, value);
}

Framebuffer::Changes Framebuffer::ChangesSincePresented() {
    if (presentedPixels_ == nullptr) return {};
    // In a flipping chain the frame presented last is the front buffer, whose pixels show which
    // rows are unchanged; without a flip it was drawn over in place.
    const WORD* before = presentedPixels_ == front_.pixels.data() ? presentedPixels_ : nullptr;
    const WORD* after = back_.pixels.data();
    const RowState* nowRows = back_.rows.data();
    const RowState* thenRows = presentedRows_.data();
    const int width = width_, height = height_;
    changedBands_.clear();
    // The band of changed rows being formed, rows [band.top, band.bottom); empty before the first.
    PixelRect band;
    for (int y = 0; y < height; ++y) {
        const RowState& now = nowRows[y];
        const RowState& then = thenRows[y];
        int first = 0, last = width - 1;
        // Both rows hold the same value outside the columns drawn into each since: they can
        // differ only within those, and not at all when neither frame drew into the row (most
        // rows of a frame). Rows that hold different values are taken as changed whole.
        if (now.value == then.value && now.value != kUnknown) {
            const int drawnFirst = std::min(now.first, then.first);
            const int drawnLast = std::max(now.last, then.last);
            if (drawnFirst > drawnLast) continue;
            first = std::max(drawnFirst, 0);
            last = std::min(drawnLast, width - 1);
            // A row drawn at the same columns as in the frame before may be drawn again as it
            // was (the text over the cube) and drops out when its pixels say so. Where the
            // columns moved the row is taken as changed unread: reading both frames would seldom
            // drop it.
            if (before != nullptr && now.first == then.first && now.last == then.last) {
                const std::size_t offset = std::size_t(y) * std::size_t(width) + std::size_t(first);
                if (SamePixels(after + offset, before + offset, std::size_t(last - first + 1)))
                    continue;
            }
        }
        // A changed row widens the band of the row above it, or starts one.
        if (band.bottom == y && band.top < band.bottom) {
            band.left = std::min(band.left, first);
            band.right = std::max(band.right, last + 1);
            band.bottom = y + 1;
        } else {
            if (band.top < band.bottom) changedBands_.push_back(band);
            band = {first, y, last + 1, y + 1};
        }
    }
    if (band.top < band.bottom) changedBands_.push_back(band);
    assert(changedBands_.size() <= std::size_t(height));  // within what was reserved
    MergeChangedBands();
    return {false, changedBands_};
}

void Framebuffer::MergeChangedBands() {
    const auto area = [](const PixelRect& r) {
        return std::int64_t(r.right - r.left) * std::int64_t(r.bottom - r.top);
    };
    // Bands are sorted by row and apart, so the rectangle of two neighbours covers only the rows
    // between them besides their own, and the merged bands stay apart.
    const auto merged = [](const PixelRect& upper, const PixelRect& lower) {
        return PixelRect{std::min(upper.left, lower.left), upper.top,
                         std::max(upper.right, lower.right), lower.bottom};
    };
    while (changedBands_.size() > std::size_t{kMaxChangeRects}) {
        std::size_t best = 0;
        std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i + 1 < changedBands_.size(); ++i) {
            const PixelRect& upper = changedBands_[i];
            const PixelRect& lower = changedBands_[i + 1];
            const std::int64_t cost = area(merged(upper, lower)) - area(upper) - area(lower);
            if (cost < bestCost) {
                bestCost = cost;
                best = i;
            }
        }
        changedBands_[best] = merged(changedBands_[best], changedBands_[best + 1]);
        changedBands_.erase(changedBands_.begin() + std::ptrdiff_t(best) + 1);
    }
}

void Framebuffer::MarkPresented() {
    presentedPixels_ = back_.pixels.data();
    presentedRows_ = back_.rows;
}

}  // namespace raster
