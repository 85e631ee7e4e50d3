// The demo's own set-up and frame pass (frmMain's Initialise, FramePass and Render) run on the
// software device with an off-screen target. Only the overlay font and the texture file are stood
// in for: text draws nothing, and the texture is given texels instead of being read from
// texture.bmp, so that the frame is the cube alone and its texels are known to the reference
// renderer.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "platform/window/offscreen/offscreen_target.h"
#include "tests/reference/gl_scene.h"

namespace reference {

// A deterministic 128 × 128 R5G6B5 texture: 8 × 8-texel cells whose red grows with the column and
// green with the row, blue alternating like a checkerboard, so that a swapped, mirrored or shifted
// mapping shows. Every texel is bright enough that the ambient level alone leaves it visible.
std::vector<WORD> MakeTestTexels(int side);

class DemoDevice {
public:
    // Runs Initialise; null with the reason in *why when it returns false.
    static std::unique_ptr<DemoDevice> Create(std::vector<WORD> texels, int side, std::string* why);
    ~DemoDevice();
    DemoDevice(const DemoDevice&) = delete;
    DemoDevice& operator=(const DemoDevice&) = delete;

    // One pass of the frame loop with ActiveLight = light, starting from
    // RotationAngle = angleBefore (the pass adds its 0.1 degree first). Throws
    // platform::PlatformError as the loop would.
    void FramePass(float angleBefore, int light);
    // Render alone: draws and presents the frame of the current world transform again.
    void Render();

    float RotationAngle() const;
    const D3DMATRIX& WorldMatrix() const;
    // The last presented frame, 640 × 480 R5G6B5, row 0 at the top, valid until the next pass.
    std::span<const WORD> Frame() const;
    // What the reference needs to draw the same scene: the records the system built.
    SceneData Scene() const;

private:
    class Host;
    DemoDevice(std::vector<WORD> texels, int side);

    std::vector<WORD> texels_;
    int side_;
    window::OffscreenTarget target_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<frmMain> form_;  // last, so the device goes before the target it presents to
};

}  // namespace reference
