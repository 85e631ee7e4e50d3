// The physical keys' virtual-key codes and the KeyUp shift bits, against the platform's documented
// code values.
#include "platform/window/sdl/key_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace window {
namespace {

struct KeyCase {
    SDL_Scancode scancode;
    bool numLock;
    std::int16_t expected;
};

TEST(KeyCodesTest, PhysicalKeysGiveThePlatformsCodes) {
    const KeyCase cases[] = {
        // The keys that choose the lights: VK_1, VK_2, VK_3, whatever the lock state.
        {SDL_SCANCODE_1, true, 0x31},
        {SDL_SCANCODE_2, true, 0x32},
        {SDL_SCANCODE_3, false, 0x33},
        {SDL_SCANCODE_9, true, 0x39},
        {SDL_SCANCODE_0, true, 0x30},  // last in SDL's row, first of the codes
        {SDL_SCANCODE_A, true, 0x41},
        {SDL_SCANCODE_M, true, 0x4D},
        {SDL_SCANCODE_Z, true, 0x5A},
        // The keypad with NumLock on: VK_NUMPAD0 .. VK_NUMPAD9, VK_DECIMAL.
        {SDL_SCANCODE_KP_1, true, 0x61},
        {SDL_SCANCODE_KP_2, true, 0x62},
        {SDL_SCANCODE_KP_3, true, 0x63},
        {SDL_SCANCODE_KP_9, true, 0x69},
        {SDL_SCANCODE_KP_0, true, 0x60},
        {SDL_SCANCODE_KP_PERIOD, true, 0x6E},
        // With NumLock off: VK_END, VK_DOWN, VK_NEXT, VK_CLEAR, VK_HOME, VK_PRIOR, VK_INSERT,
        // VK_DELETE.
        {SDL_SCANCODE_KP_1, false, 0x23},
        {SDL_SCANCODE_KP_2, false, 0x28},
        {SDL_SCANCODE_KP_3, false, 0x22},
        {SDL_SCANCODE_KP_5, false, 0x0C},
        {SDL_SCANCODE_KP_7, false, 0x24},
        {SDL_SCANCODE_KP_9, false, 0x21},
        {SDL_SCANCODE_KP_0, false, 0x2D},
        {SDL_SCANCODE_KP_PERIOD, false, 0x2E},
        // The keypad's operators do not depend on NumLock: VK_ADD, VK_SUBTRACT, VK_MULTIPLY,
        // VK_DIVIDE; its Enter is VK_RETURN.
        {SDL_SCANCODE_KP_PLUS, false, 0x6B},
        {SDL_SCANCODE_KP_MINUS, true, 0x6D},
        {SDL_SCANCODE_KP_MULTIPLY, true, 0x6A},
        {SDL_SCANCODE_KP_DIVIDE, false, 0x6F},
        {SDL_SCANCODE_KP_ENTER, true, 0x0D},
        // VK_F1, VK_F12, VK_F13, VK_F24: two runs in SDL's numbering.
        {SDL_SCANCODE_F1, true, 0x70},
        {SDL_SCANCODE_F12, true, 0x7B},
        {SDL_SCANCODE_F13, true, 0x7C},
        {SDL_SCANCODE_F24, true, 0x87},
        // VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_INSERT,
        // VK_DELETE.
        {SDL_SCANCODE_LEFT, true, 0x25},
        {SDL_SCANCODE_UP, true, 0x26},
        {SDL_SCANCODE_RIGHT, true, 0x27},
        {SDL_SCANCODE_DOWN, true, 0x28},
        {SDL_SCANCODE_HOME, true, 0x24},
        {SDL_SCANCODE_END, true, 0x23},
        {SDL_SCANCODE_PAGEUP, true, 0x21},
        {SDL_SCANCODE_PAGEDOWN, true, 0x22},
        {SDL_SCANCODE_INSERT, true, 0x2D},
        {SDL_SCANCODE_DELETE, true, 0x2E},
        // VK_RETURN, VK_ESCAPE, VK_SPACE, VK_BACK, VK_TAB, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL,
        // VK_PAUSE, VK_SNAPSHOT, VK_APPS.
        {SDL_SCANCODE_RETURN, true, 0x0D},
        {SDL_SCANCODE_ESCAPE, true, 0x1B},
        {SDL_SCANCODE_SPACE, true, 0x20},
        {SDL_SCANCODE_BACKSPACE, true, 0x08},
        {SDL_SCANCODE_TAB, true, 0x09},
        {SDL_SCANCODE_CAPSLOCK, true, 0x14},
        {SDL_SCANCODE_NUMLOCKCLEAR, true, 0x90},
        {SDL_SCANCODE_SCROLLLOCK, true, 0x91},
        {SDL_SCANCODE_PAUSE, true, 0x13},
        {SDL_SCANCODE_PRINTSCREEN, true, 0x2C},
        {SDL_SCANCODE_APPLICATION, true, 0x5D},
        // VK_SHIFT, VK_CONTROL, VK_MENU for either side; VK_LWIN, VK_RWIN.
        {SDL_SCANCODE_LSHIFT, true, 0x10},
        {SDL_SCANCODE_RSHIFT, true, 0x10},
        {SDL_SCANCODE_LCTRL, true, 0x11},
        {SDL_SCANCODE_RCTRL, true, 0x11},
        {SDL_SCANCODE_LALT, true, 0x12},
        {SDL_SCANCODE_RALT, true, 0x12},
        {SDL_SCANCODE_LGUI, true, 0x5B},
        {SDL_SCANCODE_RGUI, true, 0x5C},
        // The punctuation of a US keyboard: VK_OEM_1 (;), VK_OEM_PLUS (=), VK_OEM_COMMA,
        // VK_OEM_MINUS, VK_OEM_PERIOD, VK_OEM_2 (/), VK_OEM_3 (`), VK_OEM_4 ([), VK_OEM_5 (\),
        // VK_OEM_6 (]), VK_OEM_7 ('), VK_OEM_102 (the ISO key beside the left Shift).
        {SDL_SCANCODE_SEMICOLON, true, 0xBA},
        {SDL_SCANCODE_EQUALS, true, 0xBB},
        {SDL_SCANCODE_COMMA, true, 0xBC},
        {SDL_SCANCODE_MINUS, true, 0xBD},
        {SDL_SCANCODE_PERIOD, true, 0xBE},
        {SDL_SCANCODE_SLASH, true, 0xBF},
        {SDL_SCANCODE_GRAVE, true, 0xC0},
        {SDL_SCANCODE_LEFTBRACKET, true, 0xDB},
        {SDL_SCANCODE_BACKSLASH, true, 0xDC},
        {SDL_SCANCODE_RIGHTBRACKET, true, 0xDD},
        {SDL_SCANCODE_APOSTROPHE, true, 0xDE},
        {SDL_SCANCODE_NONUSBACKSLASH, true, 0xE2},
        // No key at all.
        {SDL_SCANCODE_UNKNOWN, true, 0},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(VirtualKeyFromScancode(c.scancode, c.numLock), c.expected)
            << SDL_GetScancodeName(c.scancode) << " with NumLock " << (c.numLock ? "on" : "off");
    }
}

// The program tells the main keyboard's 1, 2, 3 (49, 50, 51) from everything on the keypad.
TEST(KeyCodesTest, NoKeypadKeyGivesATopRowDigit) {
    for (int code = SDL_SCANCODE_KP_DIVIDE; code <= SDL_SCANCODE_KP_PERIOD; ++code) {
        for (const bool numLock : {false, true}) {
            const std::int16_t vk = VirtualKeyFromScancode(static_cast<SDL_Scancode>(code), numLock);
            EXPECT_FALSE(vk >= 0x30 && vk <= 0x39)
                << SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) << " gave " << vk;
        }
    }
}

// Two physical keys share a code only where the platform gives both sides or both Enter keys one
// code; any other pair is a slip in the table.
TEST(KeyCodesTest, KeysShareACodeOnlyWhereThePlatformDoes) {
    std::map<std::int16_t, std::set<int>> keysByCode;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        const std::int16_t vk = VirtualKeyFromScancode(static_cast<SDL_Scancode>(code), true);
        if (vk != 0) keysByCode[vk].insert(code);
    }
    const std::vector<std::set<int>> shared = {
        {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER},
        {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},
        {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
        {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
        {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
    };
    for (const auto& [vk, keys] : keysByCode) {
        if (keys.size() == 1) continue;
        bool allowed = false;
        for (const std::set<int>& pair : shared) allowed = allowed || keys == pair;
        EXPECT_TRUE(allowed) << "code " << vk << " comes from " << keys.size() << " keys, "
                             << SDL_GetScancodeName(static_cast<SDL_Scancode>(*keys.begin()))
                             << " among them";
    }
    EXPECT_GE(keysByCode.size(), 100u) << "most of the keyboard has a code";
}

TEST(KeyCodesTest, ShiftStateHasShiftCtrlAndAltBits) {
    struct ModCase {
        std::uint16_t modifiers;
        std::int16_t expected;
    };
    const ModCase cases[] = {
        {KMOD_NONE, 0},
        {KMOD_LSHIFT, 1},
        {KMOD_RSHIFT, 1},
        {KMOD_LCTRL, 2},
        {KMOD_RCTRL, 2},
        {KMOD_LALT, 4},
        {KMOD_RALT, 4},
        {KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT, 7},
        {KMOD_LSHIFT | KMOD_RSHIFT, 1},
        // Locks and the Windows keys are no part of the shift state.
        {KMOD_NUM | KMOD_CAPS | KMOD_SCROLL, 0},
        {KMOD_LGUI | KMOD_MODE, 0},
        {KMOD_NUM | KMOD_LCTRL, 2},
    };
    for (const ModCase& c : cases) {
        EXPECT_EQ(ShiftStateFromModifiers(c.modifiers), c.expected) << "modifiers " << c.modifiers;
    }
}

}  // namespace
}  // namespace window
