// The buffers the pipeline draws into: an R5G6B5 back buffer with its front buffer for flipping,
// and an optional D16 depth buffer, with the conversions of colours and depths into those formats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/records/d3d8types.h"
#include "platform/raster/pixel_rules-inl.h"

namespace raster {

// Half-open pixel rectangle [left, right) × [top, bottom).
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A packed 0xAARRGGBB colour in R5G6B5, each 8-bit channel c taken as c/255 and rounded to the
// nearest as the span loop rounds: floor(c/255·31 + 0.5) = floor((2·31·c + 255) / 510), done in
// integers so no float rounding creeps in.
inline WORD PackArgb(D3DCOLOR argb) {
    const unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return Pack565((2 * kRedTop * r + 255) / 510, (2 * kGreenTop * g + 255) / 510,
                   (2 * kBlueTop * b + 255) / 510);
}

class Framebuffer {
public:
    Framebuffer(int width, int height, bool withDepth);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return width_; }  // pixels from one row to the next
    bool HasDepth() const { return !depth_.pixels.empty(); }

    const WORD* Colour() const { return back_.pixels.data(); }
    // The back buffer for a writer outside the pipeline (text drawn straight into it) that writes
    // within rect alone, which must lie inside the buffer. The rect counts as drawn, as the
    // rasterizer's spans do, so the next clear refills it and no more.
    WORD* ColourForWriting(const PixelRect& rect);
    // The whole depth buffer, every pending clear carried out first.
    const WORD* Depth() const;

    // What a clear of the whole of row to clearValue would rewrite: the columns [first, last]
    // drawn since the row last held clearValue everywhere (empty when none were), or the whole row
    // when it did not hold that value or nothing is known of it. Read-only, for tests of the
    // bookkeeping.
    struct DrawnColumns {
        int first = 0;
        int last = -1;
        bool Empty() const { return first > last; }
    };
    DrawnColumns ColourDrawn(int row, WORD clearValue) const;

    // For the rasterizer, which reports each row's span as it draws it. Pixels it leaves as they
    // were (masked lanes write back what they read) need no report.
    WORD* ColourStorage() { return back_.pixels.data(); }
    WORD* DepthStorage() { return depth_.pixels.data(); }
    void MarkColourDrawn(int row, int first, int last) { back_.rows[row].Widen(first, last); }
    void MarkDepthDrawn(int row, int first, int last) { depth_.rows[row].Widen(first, last); }

    // Depth clears of whole rows are recorded and carried out only when a row is first drawn
    // into, so rows no triangle reaches cost nothing. Drawing makes its rows ready first and then
    // works on the storage directly.
    void PrepareDepthRows(int first, int last) const;

    // rect must lie inside the buffer.
    void ClearColour(const PixelRect& rect, WORD value);
    void ClearDepth(const PixelRect& rect, WORD value);

    // The back buffer becomes the front one and the old front buffer is drawn into next, as a
    // flipping chain with one back buffer does.
    void Flip() { std::swap(back_, front_); }

    // Which pixels of the back buffer may differ from the frame last marked presented: outside the
    // rects (at most kMaxChangeRects, disjoint, sorted by row) the two are equal, and no rects
    // mean the same frame. whole when no frame was marked presented since the buffers were made
    // or ForgetPresented. The rects stay valid until the next call.
    static constexpr int kMaxChangeRects = 4;
    struct Changes {
        bool whole = true;
        std::span<const PixelRect> rects;
    };
    Changes ChangesSincePresented();
    // The back buffer holds the frame just presented: the next changes are counted from it.
    void MarkPresented();
    // Nothing is known of what was presented last: the next changes are whole.
    void ForgetPresented() { presentedPixels_ = nullptr; }

private:
    // What is known of one row: it holds `value` in every column outside [first, last], or
    // nothing is known of it (value is kUnknown). A clear of a whole row then rewrites only the
    // columns drawn since the row last held the same value: the demo's frame leaves most of the
    // screen untouched, and rewriting it with what it already holds would be most of the clear.
    struct RowState {
        std::int32_t value = kUnknown;
        int first = std::numeric_limits<int>::max(), last = -1;

        void Widen(int from, int to) {
            first = std::min(first, from);
            last = std::max(last, to);
        }
    };
    // Words that start at zero without being written: calloc hands a buffer of this size fresh pages
    // from the system, which come zeroed, so a page costs nothing until it is first used. A frame
    // leaves most of the screen untouched, and writing all three buffers at the start was a
    // millisecond of every program's start.
    class ZeroedWords {
    public:
        ZeroedWords() = default;
        explicit ZeroedWords(std::size_t count)
            : words_(static_cast<WORD*>(std::calloc(count, sizeof(WORD)))), count_(count) {
            if (!words_) throw std::bad_alloc();
        }

        WORD* data() const { return words_.get(); }
        bool empty() const { return count_ == 0; }

    private:
        struct Free {
            void operator()(WORD* words) const { std::free(words); }
        };
        std::unique_ptr<WORD[], Free> words_;
        std::size_t count_ = 0;
    };
    struct Surface {
        ZeroedWords pixels;
        std::vector<RowState> rows;
    };
    static constexpr std::int32_t kUnknown = -1;

    // Makes row y hold value in every column, then records that.
    void FillRow(Surface& surface, int y, WORD value) const;
    // Fills columns [left, right) of rows [top, bottom), which are less than whole rows.
    void FillPart(Surface& surface, const PixelRect& rect, WORD value) const;
    // Merges neighbouring bands until at most kMaxChangeRects remain, each time the two whose
    // merged rectangle adds the fewest unchanged pixels.
    void MergeChangedBands();

    int width_;
    int height_;
    Surface back_;
    Surface front_;
    mutable Surface depth_;
    // Per row: the depth value a clear left pending for it, or kUnknown for none.
    mutable std::vector<std::int32_t> pendingDepth_;

    // The frame last presented: the storage it was drawn in (null when nothing is known of it) and
    // its rows' states at the time, which tell where it may differ from the back buffer.
    const WORD* presentedPixels_ = nullptr;
    std::vector<RowState> presentedRows_;
    // Runs of changed rows, each the bounding rectangle of its rows' changed columns; reserved
    // for every row, so that a frame allocates nothing.
    std::vector<PixelRect> changedBands_;
};

}  // namespace raster
