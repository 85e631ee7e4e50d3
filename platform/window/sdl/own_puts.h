// The direct presenter's own puts to its X window, told apart from drawing into the window by
// anyone else. The server's DAMAGE extension reports every drawing into the window, the
// presenter's own puts among them, each notification carrying the number of the last of the
// program's requests the server had processed when the drawing happened. Damage that came with the
// number of one of a present's puts and lies within what that present put is the present's own;
// anything else (another client drawing over the window, the server painting what was uncovered)
// is the screen to repair. Drawing by others between frames carries the number of the sync that
// ends a present, which is no put's. Another client's drawing can come between two of the
// program's requests and so carry a put's number; only if it also lies within the put's
// rectangles is it taken for the put's own, and then only what the present had just drawn there is
// overdrawn.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>

namespace window {

class OwnPuts {
public:
    // The most rectangles a present puts: its changed parts and its repairs, eight of each.
    static constexpr int kMostRects = 16;

    // A present's puts of rects went out as the requests numbered first up to, not including, last
    // (Xlib's NextRequest before them and before the sync after them). Damage is notified after
    // the present has returned, when the events are read: the last few presents are kept.
    void Record(unsigned long first, unsigned long last, const SDL_Rect* rects, int count) {
        Present& present = recent_[next_];
        next_ = (next_ + 1) % recent_.size();
        present.first = first;
        present.last = last;
        present.count = count < kMostRects ? count : kMostRects;
        for (int i = 0; i < present.count; ++i) present.rects[i] = rects[i];
    }

    // Whether damage to area, notified with serial, is that of one of the recorded puts.
    bool Own(unsigned long serial, const SDL_Rect& area) const {
        for (const Present& present : recent_) {
            if (serial < present.first || serial >= present.last) continue;
            for (int i = 0; i < present.count; ++i) {
                const SDL_Rect& put = present.rects[i];
                if (area.x >= put.x && area.y >= put.y && area.x + area.w <= put.x + put.w &&
                    area.y + area.h <= put.y + put.h) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    struct Present {
        unsigned long first = 0;
        unsigned long last = 0;  // first == last: nothing recorded
        std::array<SDL_Rect, kMostRects> rects{};
        int count = 0;
    };
    std::array<Present, 4> recent_{};
    std::size_t next_ = 0;
};

}  // namespace window
