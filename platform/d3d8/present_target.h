// What the device needs from a window: a place to present finished frames. The windowing layer
// implements it and registers each of its windows under a 32-bit handle; the device finds its window
// by that handle.
#pragma once

#include <span>

#include "platform/records/d3d8types.h"
#include "platform/d3d8/result.h"

namespace platform {

class PresentTarget {
public:
    virtual ~PresentTarget() = default;

    // Prepares the window to show width × height frames, full screen or in the window. On failure
    // returns a failure code with the reason recorded (platform::Fail).
    virtual HRESULT TakeScreen(UINT width, UINT height, bool fullScreen) = 0;

    // How long the pixels handed to Present stay as they are.
    enum class FrameLifetime {
        // Only during the call: the device draws its next frame into the same buffer.
        DuringCall,
        // Until the device's next Present, or its ReleaseScreen: the device draws the next frame
        // into the other buffer of its flipping chain, so a target may keep the frame by pointer
        // instead of copying it.
        UntilNextPresent,
    };

    // Which pixels of a frame differ from the frame presented through the same target before it.
    struct FrameChanges {
        // Everything may differ: the first frame after TakeScreen, or a device that does not know.
        bool whole = true;
        // When not whole: the rectangles (half-open, in frame pixels, inside the frame) outside
        // which the frame equals the one before; none means the two frames are the same. The
        // software device hands at most four, apart from one another and sorted by row; they may
        // take in pixels that did not change.
        std::span<const RECT> rects;
    };

    // Shows one finished R5G6B5 frame (pitch in pixels). Full screen, waits for the vertical blank.
    virtual HRESULT Present(const WORD* pixels, UINT width, UINT height, UINT pitch,
                            FrameLifetime lifetime, const FrameChanges& changes) = 0;

    // Gives the screen back (the device is going away). A target that keeps a frame it holds by
    // pointer copies it now.
    virtual void ReleaseScreen() = 0;
};

// Registers a target; returns its handle (never 0).
HWND RegisterWindow(PresentTarget* target);
void UnregisterWindow(HWND handle);
// The target for a handle, or null.
PresentTarget* FindWindow(HWND handle);

}  // namespace platform
