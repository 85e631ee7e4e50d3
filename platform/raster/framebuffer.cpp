// The colour and depth buffers and their clears.
#include "platform/raster/framebuffer.h"

#include <cassert>
#include <cstring>

namespace raster {

// A few pixels of slack past the last row let the span loops read and write whole groups of pixels
// at a row's end without stepping outside the allocation.
constexpr std::size_t kSlack = 16;

Framebuffer::Framebuffer(int width, int height, bool withDepth) : width_(width), height_(height) {
    assert(width > 0 && height > 0);
    const std::size_t size = std::size_t(width) * std::size_t(height) + kSlack;
    back_.assign(size, 0);
    front_.assign(size, 0);
    if (withDepth) {
        depth_.assign(size, 0xFFFF);
        pendingDepth_.assign(std::size_t(height), kNoPendingClear);
    }
}

void Framebuffer::PrepareDepthRows(int first, int last) const {
    assert(first >= 0 && last < height_);
    for (int y = first; y <= last; ++y) {
        if (pendingDepth_[y] == kNoPendingClear) continue;
        WORD* row = depth_.data() + std::ptrdiff_t(y) * width_;
        std::fill(row, row + width_, static_cast<WORD>(pendingDepth_[y]));
        pendingDepth_[y] = kNoPendingClear;
    }
}

const WORD* Framebuffer::Depth() const {
    PrepareDepthRows(0, height_ - 1);
    return depth_.data();
}

void Framebuffer::Fill(std::vector<WORD>& buffer, const PixelRect& rect, WORD value) {
    assert(rect.left >= 0 && rect.top >= 0 && rect.right <= width_ && rect.bottom <= height_);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    if (rect.left == 0 && rect.right == width_) {
        // Whole rows are contiguous: one fill, a plain byte fill when both bytes agree (black, and
        // the far depth 0xFFFF).
        WORD* first = buffer.data() + std::ptrdiff_t(rect.top) * width_;
        const std::size_t count = std::size_t(rect.bottom - rect.top) * std::size_t(width_);
        if ((value >> 8) == (value & 0xFF)) {
            std::memset(first, value & 0xFF, count * sizeof(WORD));
        } else {
            std::fill_n(first, count, value);
        }
        return;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        WORD* row = buffer.data() + std::ptrdiff_t(y) * width_;
        std::fill(row + rect.left, row + rect.right, value);
    }
}

void Framebuffer::ClearColour(const PixelRect& rect, WORD value) {
    Fill(back_, rect, value);
}

void Framebuffer::ClearDepth(const PixelRect& rect, WORD value) {
    assert(HasDepth());
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    if (rect.left == 0 && rect.right == width_) {
        for (int y = rect.top; y < rect.bottom; ++y) pendingDepth_[y] = value;
        return;
    }
    PrepareDepthRows(rect.top, rect.bottom - 1);
    Fill(depth_, rect, value);
}

}  // namespace raster
