// The keyboard as the form sees it: the platform's virtual-key code of a physical key, and the
// Shift/Ctrl/Alt bits of KeyUp, worked out from what SDL reports.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace window {

// The virtual-key code of the key at this physical position (SDL's scancode names positions on a
// US keyboard), or 0 for a key that has none. The top-row digits are 48..57 and the letters
// 65..90 on every layout. The keypad's digit keys give 96..105 with NumLock on and, with NumLock
// off, the navigation codes that those keys carry (1 is End, 2 Down, 3 Page Down, ...).
std::int16_t VirtualKeyFromScancode(SDL_Scancode scancode, bool numLock);

// The shift argument of KeyUp: Shift 1, Ctrl 2, Alt 4, for either key of each pair.
std::int16_t ShiftStateFromModifiers(std::uint16_t modifiers);

}  // namespace window
