// The colour and depth buffers and their clears.
#include "platform/raster/framebuffer.h"

#include <cassert>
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

}  // namespace raster
