// Damage notified for the direct presenter's X window: its own puts are told from other clients'
// drawing by the request number the notification carries and by where the damage lies.
#include "platform/window/sdl/own_puts.h"

#include <gtest/gtest.h>

namespace window {
namespace {

struct DamageCase {
    const char* what;
    unsigned long serial;
    SDL_Rect area;
    bool own;
};

TEST(OwnPutsTest, DamageIsOwnOnlyAtAPutsNumberAndWithinWhatItPut) {
    OwnPuts puts;
    // One present: requests 100 and 101 put the cube's box and the frame-rate line, 102 is the
    // sync after them.
    const SDL_Rect present[] = {{400, 200, 500, 500}, {80, 0, 150, 40}};
    puts.Record(100, 102, present, 2);
    const DamageCase cases[] = {
        {"the box's put", 100, {400, 200, 500, 500}, true},
        {"the line's put, clipped by a window over it", 101, {80, 10, 150, 30}, true},
        // Another client's drawing between two of the program's requests carries the number of
        // the one before it.
        {"drawing over the bars right after the put", 101, {10, 100, 50, 700}, false},
        {"drawing reaching out of the box", 100, {400, 200, 501, 500}, false},
        {"drawing before the present", 99, {400, 200, 10, 10}, false},
        // Until the program's next request, others' drawing carries the sync's number.
        {"drawing over the box after the present", 102, {400, 200, 10, 10}, false},
        {"drawing after the program's next request", 103, {400, 200, 10, 10}, false},
    };
    for (const DamageCase& c : cases) EXPECT_EQ(puts.Own(c.serial, c.area), c.own) << c.what;
}

TEST(OwnPutsTest, TheLastFewPresentsAreKept) {
    OwnPuts puts;
    const SDL_Rect whole{0, 0, 1440, 960};
    for (unsigned long present = 0; present < 5; ++present) {
        puts.Record(10 * present, 10 * present + 2, &whole, 1);
    }
    // Four presents back are remembered, the fifth is gone.
    EXPECT_FALSE(puts.Own(0, {0, 0, 8, 8}));
    for (unsigned long present = 1; present < 5; ++present) {
        EXPECT_TRUE(puts.Own(10 * present + 1, {0, 0, 8, 8})) << present;
    }
}

}  // namespace
}  // namespace window
