// Text drawing with the overlay's font (the face matched for "Verdana" at 12 points): where the
// glyphs land, how they are clipped and blended onto R5G6B5, the height DrawText reports, refusal
// outside a scene, the glyph cache, and the fonts and UTF-8 it refuses or repairs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d8/device.h"
#include "platform/d3dx8/d3dx8.h"
#include "tests/support/scene_buffer_device.h"
#include "platform/d3dx8/font.h"
#include "platform/std_font/font_face.h"
#include "platform/std_font/std_font.h"
#include "tests/platform/raster/device_harness.h"
#include "tests/support/counted_allocation.h"

// Counts heap allocations of this thread while a test asks for it, to show that a warm draw
// allocates nothing.
namespace {
thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;
}  // namespace

void testing_support::CountAllocation() noexcept {
    if (countingAllocations) ++allocationCount;
}

namespace {

using testing_support::SceneBufferDevice;

// DejaVu Sans, the face matched for "Verdana", has ascender 1901 and descender −483 in its 2048
// units per em; at an em of 16 pixels that is 14.85 and 3.77, rounded outwards to 15 + 4.
constexpr int kLineHeight = 19;

constexpr D3DCOLOR kAmber = 0xFFFFCC00;

// R5G6B5 of a colour with channels in [0, 1], rounded to nearest.
WORD Pack(double r, double g, double b) {
    const auto q = [](double c, int max) { return static_cast<int>(std::floor(c * max + 0.5)); };
    return static_cast<WORD>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

// src·a + dst·(1 − a) per channel, written back rounded to nearest. Doubles are exact enough: the
// true value c·31 is a fraction with the odd denominator 255·255², so it is never exactly a half
// and sits at least 1/(2·255³) away from one.
WORD Blend(D3DCOLOR colour, double a, WORD dst) {
    const double sr = ((colour >> 16) & 0xFF) / 255.0, sg = ((colour >> 8) & 0xFF) / 255.0,
                 sb = (colour & 0xFF) / 255.0;
    const double dr = (dst >> 11) / 31.0, dg = ((dst >> 5) & 63) / 63.0, db = (dst & 31) / 31.0;
    return Pack(sr * a + dr * (1 - a), sg * a + dg * (1 - a), sb * a + db * (1 - a));
}

struct InkBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
    int count = 0;
};

InkBox InkOf(const SceneBufferDevice& device, WORD background) {
    InkBox box;
    for (int y = 0; y < device.height; ++y) {
        for (int x = 0; x < device.width; ++x) {
            if (device.At(x, y) == background) continue;
            ++box.count;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<SceneBufferDevice>(160, 100);
        stdFont = CreateStdFont();
        ASSERT_EQ(stdFont->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
        ASSERT_EQ(stdFont->PutProperty(DISPID_FONT_SIZE, std::int16_t{12}), S_OK);
        Ref<IFont> view;
        ASSERT_EQ(stdFont->QueryIFont(&view), S_OK);
        HFONT handle = nullptr;
        ASSERT_EQ(view->get_hFont(&handle), S_OK) << platform::LastFailureReason();
        ASSERT_EQ(D3DXCreateFont(device, handle, &font), D3D_OK) << platform::LastFailureReason();
    }

    // Draws on a cleared buffer; returns DrawText's result and the height it reported.
    HRESULT Draw(std::string_view text, RECT rect, DWORD format = 0, D3DCOLOR colour = kAmber,
                 WORD background = 0, INT* height = nullptr) {
        device->Fill(background);
        return font->DrawText(text, &rect, format, colour, height);
    }

    d3dx8::GlyphFont& Glyphs() { return dynamic_cast<d3dx8::GlyphFont&>(*font); }

    // The same font made on another device.
    Ref<D3DXFont> FontOn(const Ref<Direct3DDevice8>& other) {
        Ref<IFont> view;
        HFONT handle = nullptr;
        Ref<D3DXFont> made;
        EXPECT_EQ(stdFont->QueryIFont(&view), S_OK);
        EXPECT_EQ(view->get_hFont(&handle), S_OK);
        EXPECT_EQ(D3DXCreateFont(other, handle, &made), D3D_OK);
        return made;
    }

    Ref<SceneBufferDevice> device;
    Ref<StdFont> stdFont;
    Ref<D3DXFont> font;
};

TEST_F(FontTest, LineOneSitsAtTheTopLeftOfTheRectangleWithinOneCell) {
    ASSERT_EQ(Draw("Wg|", {20, 30, 160, 100}), D3D_OK);
    const InkBox ink = InkOf(*device, 0);
    ASSERT_GT(ink.count, 0);
    // 'W' starts within a pixel of the pen; '|' and 'g' reach towards the cell's top and bottom.
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.left, 22);
    EXPECT_GE(ink.top, 30);
    EXPECT_LE(ink.bottom, 30 + kLineHeight);
    EXPECT_GT(ink.bottom - ink.top, kLineHeight - 4);
}

// Each rectangle cuts the text somewhere; the clipped draw must be the unclipped one (DT_NOCLIP)
// inside the rectangle and untouched outside it.
struct ClipCase {
    const char* name;
    RECT rect;
};

class ClipTest : public FontTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipTest, PixelsChangeOnlyInsideTheRectangle) {
    const RECT rect = GetParam().rect;
    const std::string text = "Press 1 - 3 keys\nto change &Wg";
    ASSERT_EQ(Draw(text, rect, DT_NOCLIP, kAmber, 0x1234), D3D_OK);
    const std::vector<WORD> unclipped = device->pixels;
    ASSERT_EQ(Draw(text, rect, 0, kAmber, 0x1234), D3D_OK);
    // The device is told of every pixel the draw writes (they count as drawn for its next clear),
    // and of nothing outside the rectangle.
    const RECT area = device->lastArea;
    EXPECT_GE(area.left, rect.left);
    EXPECT_GE(area.top, rect.top);
    EXPECT_LE(area.right, rect.right);
    EXPECT_LE(area.bottom, rect.bottom);
    int inkInside = 0, inkOutside = 0;
    for (int y = 0; y < device->height; ++y) {
        for (int x = 0; x < device->width; ++x) {
            const bool inside =
                x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            const WORD reference = unclipped[y * device->width + x];
            (inside ? inkInside : inkOutside) += reference != 0x1234;
            ASSERT_EQ(device->At(x, y), inside ? reference : WORD{0x1234})
                << "at (" << x << ", " << y << ")";
            if (device->At(x, y) != 0x1234) {
                ASSERT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom)
                    << "written outside the area reported, at (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_GT(inkInside, 0);
    EXPECT_GT(inkOutside, 0);  // the rectangle did cut the text
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ClipTest,
    ::testing::Values(ClipCase{"RightEdge", {4, 4, 45, 90}},
                      ClipCase{"BottomEdgeMidLine", {4, 4, 150, 4 + kLineHeight + 9}},
                      ClipCase{"BottomEdgeInLineOne", {4, 4, 150, 12}},
                      ClipCase{"RightAndBottom", {10, 10, 40, 20}},
                      ClipCase{"OffTheBufferTopLeft", {-30, -8, 60, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontTest, NoClipStillStaysInsideTheBackBuffer) {
    // Full blocks (U+2588) that run past the buffer's edges on every side: drawing must not reach
    // outside it (under AddressSanitizer that would be an overflow) and must still fill what fits.
    const std::string blocks = "\u2588\u2588\u2588\u2588";
    ASSERT_EQ(Draw(blocks, {150, 90, 151, 91}, DT_NOCLIP), D3D_OK);
    InkBox ink = InkOf(*device, 0);
    EXPECT_EQ(ink.right, device->width);
    EXPECT_EQ(ink.bottom, device->height);
    ASSERT_EQ(Draw(blocks, {-20, -10, -19, -9}, DT_NOCLIP), D3D_OK);
    ink = InkOf(*device, 0);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
}

// Full coverage is in the middle of U+2588 FULL BLOCK, which fills the cell.
struct BlendCase {
    D3DCOLOR colour;
    WORD background;
    WORD expected;  // worked by hand from the rule
};

class FullCoverageTest : public FontTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(FullCoverageTest, BlendsWithTheColoursAlpha) {
    const BlendCase& c = GetParam();
    ASSERT_EQ(Draw("\u2588", {0, 0, 160, 100}, 0, c.colour, c.background), D3D_OK);
    const double a = (c.colour >> 24) / 255.0;
    ASSERT_EQ(Blend(c.colour, a, c.background), c.expected);  // the hand-worked value is the rule's
    const InkBox ink = InkOf(*device, c.background);
    ASSERT_GT(ink.count, 0);
    for (int y = ink.top + 2; y < ink.bottom - 2; ++y) {
        for (int x = ink.left + 2; x < ink.right - 2; ++x) {
            ASSERT_EQ(device->At(x, y), c.expected) << "at (" << x << ", " << y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, FullCoverageTest,
    ::testing::Values(
        // Opaque: the colour's own R5G6B5 value, whatever is under it. Amber (255, 204, 0):
        // 31, floor(204·63/255 + 0.5) = 50, 0.
        BlendCase{kAmber, 0x0000, 0xFE40}, BlendCase{kAmber, 0x07E0, 0xFE40},
        BlendCase{0xFF808080, 0xFFFF, 0x8410},  // 128/255 → 15.56 → 16, 31.62 → 32
        // Alpha 0x80 (a = 128/255): white on black gives 15.56 → 16, 31.62 → 32, 16.
        BlendCase{0x80FFFFFF, 0x0000, 0x8410},
        // Red over blue: red 15.56 → 16, blue 31·127/255 = 15.44 → 15.
        BlendCase{0x80FF0000, 0x001F, 0x800F},
        // Amber at a quarter (a = 64/255) on black: 7.78 → 8, 12.65 → 13, 0.
        BlendCase{0x40FFCC00, 0x0000, 0x41A0}));

TEST_F(FontTest, ZeroAlphaDrawsNothingButReportsTheHeight) {
    INT height = -1;
    ASSERT_EQ(Draw("Hello", {0, 0, 160, 100}, 0, 0x00FFFFFF, 0x1234, &height), D3D_OK);
    EXPECT_EQ(InkOf(*device, 0x1234).count, 0);
    EXPECT_EQ(height, kLineHeight);
}

TEST_F(FontTest, EveryPixelOfAGlyphIsItsCoverageBlendedAtTheBaseline) {
    // The glyph's coverage as cached, placed from the pen at rect.left on the baseline at rect.top
    // + ascender (15 pixels: see kLineHeight); each pixel is src·a + dst·(1 − a) with
    // a = coverage · alpha, rounded to nearest.
    EXPECT_EQ(Glyphs().Ascender(), 15);
    struct Case {
        D3DCOLOR colour;
        WORD background;
    };
    for (const Case c : {Case{0xFFFFCC00, 0x0000}, Case{0x80FF8040, 0x4208},
                         Case{0xC01030F0, 0xFFFF}, Case{0x80FF8040, 0x0000}}) {
        for (const char32_t codePoint : {U'W', U'g', U'&', U'\u00E9'}) {
            d3dx8::GlyphFont::GlyphView glyph;
            ASSERT_EQ(Glyphs().GlyphOf(codePoint, &glyph), D3D_OK);
            ASSERT_GT(glyph.width, 0);
            const std::vector<std::uint8_t> coverage(glyph.coverage,
                                                     glyph.coverage + glyph.width * glyph.rows);
            std::string utf8;
            if (codePoint < 0x80) {
                utf8 = std::string(1, static_cast<char>(codePoint));
            } else {
                utf8 = "\u00E9";
            }
            const int x0 = 30 + glyph.left, y0 = 20 + 15 - glyph.top;
            ASSERT_EQ(Draw(utf8, {30, 20, 160, 100}, 0, c.colour, c.background), D3D_OK);
            int partial = 0;
            for (int y = 0; y < device->height; ++y) {
                for (int x = 0; x < device->width; ++x) {
                    const bool inBox = x >= x0 && x < x0 + glyph.width && y >= y0 &&
                                       y < y0 + glyph.rows;
                    const int cover = inBox ? coverage[(y - y0) * glyph.width + (x - x0)] : 0;
                    partial += cover > 0 && cover < 255;
                    const double a = cover / 255.0 * (c.colour >> 24) / 255.0;
                    ASSERT_EQ(device->At(x, y), Blend(c.colour, a, c.background))
                        << "glyph " << static_cast<unsigned>(codePoint) << " at (" << x << ", "
                        << y << ")";
                }
            }
            EXPECT_GT(partial, 0);  // antialiased, not a 1-bit mask
        }
    }
}

struct HeightCase {
    const char* name;
    const char* text;
    DWORD format;
    RECT rect;
    int expected;
};

class HeightTest : public FontTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(HeightTest, ReturnsTheHeightOfTheDrawnText) {
    const HeightCase& c = GetParam();
    INT height = -1;
    ASSERT_EQ(Draw(c.text, c.rect, c.format, kAmber, 0, &height), D3D_OK);
    EXPECT_EQ(height, c.expected);
}

constexpr RECT kBand{0, 0, 250, 60};

INSTANTIATE_TEST_SUITE_P(
    Texts, HeightTest,
    ::testing::Values(HeightCase{"Empty", "", 0, kBand, 0},
                      HeightCase{"OneLine", "0fps", 0, kBand, kLineHeight},
                      HeightCase{"LineFeed", "A\nB", 0, kBand, 2 * kLineHeight},
                      HeightCase{"CrLfIsOneBreak", "A\r\nB", 0, kBand, 2 * kLineHeight},
                      HeightCase{"LoneCr", "A\rB", 0, kBand, 2 * kLineHeight},
                      HeightCase{"TrailingBreak", "A\n", 0, kBand, 2 * kLineHeight},
                      HeightCase{"OnlyBreaks", "\n\n", 0, kBand, 3 * kLineHeight},
                      HeightCase{"ClippedLinesCount", "1\n2\n3\n4\n5", 0, kBand, 5 * kLineHeight},
                      HeightCase{"SingleLine", "A\nB", DT_SINGLELINE, kBand, kLineHeight},
                      // With DT_BOTTOM / DT_VCENTER: from rect.top to the bottom of the text.
                      HeightCase{"Bottom", "A", DT_SINGLELINE | DT_BOTTOM, kBand, 60},
                      HeightCase{"VCenter", "A", DT_SINGLELINE | DT_VCENTER, kBand,
                                 (60 - kLineHeight) / 2 + kLineHeight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontTest, EachLineBreakMovesDownOneLineHeight) {
    ASSERT_EQ(Draw("H&", {3, 2, 160, 100}), D3D_OK);
    const std::vector<WORD> first = device->pixels;
    for (const char* text : {"\nH&", "\r\nH&", "\rH&"}) {
        ASSERT_EQ(Draw(text, {3, 2 - kLineHeight, 160, 100}), D3D_OK);
        EXPECT_EQ(device->pixels, first) << "after " << testing::PrintToString(text);
    }
}

TEST_F(FontTest, AmpersandIsDrawnAsItStands) {
    ASSERT_EQ(Draw("&", {0, 0, 160, 100}), D3D_OK);
    EXPECT_GT(InkOf(*device, 0).count, 10);
    // And it is no prefix: "&H" is '&' followed by an undecorated 'H'.
    ASSERT_EQ(Draw("H", {0, 0, 160, 100}), D3D_OK);
    const InkBox h = InkOf(*device, 0);
    ASSERT_EQ(Draw("&H", {0, 0, 160, 100}), D3D_OK);
    const InkBox ampersandH = InkOf(*device, 0);
    EXPECT_GT(ampersandH.count, h.count);
    EXPECT_EQ(ampersandH.bottom, h.bottom);  // no underline under the H
}

TEST_F(FontTest, RightAlignmentEndsAtTheRectanglesRightEdge) {
    ASSERT_EQ(Draw("H", {0, 0, 100, 40}, DT_RIGHT), D3D_OK);
    const InkBox ink = InkOf(*device, 0);
    EXPECT_LE(ink.right, 100);
    EXPECT_GE(ink.right, 96);  // the H's right side bearing is a pixel or two
}

TEST_F(FontTest, RefusedOutsideAScene) {
    device->inScene = false;
    INT height = -1;
    platform::SetFailureReason("");
    EXPECT_EQ(Draw("0fps", {0, 0, 75, 20}, 0, kAmber, 0x1234, &height), D3DERR_INVALIDCALL);
    EXPECT_EQ(height, 0);
    EXPECT_NE(platform::LastFailureReason().find("BeginScene"), std::string::npos);
    EXPECT_EQ(InkOf(*device, 0x1234).count, 0);
}

TEST_F(FontTest, OnTheSoftwareDeviceTextGoesIntoTheSceneBeingBuilt) {
    ASSERT_EQ(Draw("0fps", {0, 0, 75, 20}), D3D_OK);
    auto software = std::make_shared<SoftwareDevice>(SoftwareDeviceSetup{});
    const Ref<D3DXFont> onDevice = FontOn(software);
    const RECT rect{0, 0, 75, 20};
    ASSERT_EQ(software->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(onDevice->DrawText("0fps", &rect, 0, kAmber, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(software->BeginScene(), D3D_OK);
    INT height = 0;
    ASSERT_EQ(onDevice->DrawText("0fps", &rect, 0, kAmber, &height), D3D_OK);
    ASSERT_EQ(software->EndScene(), D3D_OK);
    EXPECT_EQ(height, kLineHeight);
    const raster::Framebuffer& buffers = software->Buffers();
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(buffers.Colour()[y * buffers.Pitch() + x], device->At(x, y))
                << "at (" << x << ", " << y << ")";
        }
    }
}

// Text counts as drawn, as triangles do: the clear after a frame with text and a triangle leaves no
// text behind (in either buffer of the flipping chain), and what it has to rewrite lies in the text's
// rectangles and the triangle's rows alone, so the rest of the screen costs nothing.
TEST_F(FontTest, AClearAfterTextRefillsOnlyTheTextAndTheTrianglesRows) {
    device_tests::TestDevice d(160, 100);
    d.Flat2D();
    const Ref<D3DXFont> onDevice = FontOn(d.device);
    const float triangleTop = 62, triangleBottom = 88;
    d.Bind(std::vector<device_tests::ColouredVertex>{
               {d.ClipX(30), d.ClipY(triangleTop), 0.5f, 0xFF00FF00},
               {d.ClipX(130), d.ClipY(70), 0.5f, 0xFF00FF00},
               {d.ClipX(70), d.ClipY(triangleBottom), 0.5f, 0xFF00FF00}},
           device_tests::kColouredFvf);
    const RECT lines[] = {{0, 0, 75, 20}, {0, 20, 150, 40}};
    const raster::Framebuffer& buffers = d.software->Buffers();

    // Every pixel that differs from black lies where the next clear to black rewrites it, and every
    // row the clear rewrites is a row of the text's rectangles (within their columns) or of the
    // triangle.
    const auto expectDrawnWhereTheFrameDrewAlone = [&](const char* when) {
        int ink = 0;
        for (int y = 0; y < d.Height(); ++y) {
            const raster::Framebuffer::DrawnColumns drawn = buffers.ColourDrawn(y, 0);
            const bool triangleRow = y >= triangleTop - 1 && y <= triangleBottom + 1;
            const RECT* line = nullptr;
            for (const RECT& r : lines) {
                if (y >= r.top && y < r.bottom) line = &r;
            }
            if (!triangleRow && line == nullptr) {
                EXPECT_TRUE(drawn.Empty()) << when << ": row " << y << " counts as drawn";
            } else if (!triangleRow && !drawn.Empty()) {
                EXPECT_GE(drawn.first, line->left) << when << ": row " << y;
                EXPECT_LT(drawn.last, line->right) << when << ": row " << y;
            }
            for (int x = 0; x < d.Width(); ++x) {
                if (d.Pixel(x, y) == 0) continue;
                ++ink;
                ASSERT_TRUE(x >= drawn.first && x <= drawn.last)
                    << when << ": (" << x << ", " << y << ") drawn but not counted";
            }
        }
        EXPECT_GT(ink, 200) << when;
    };

    d.ClearAll(0, 1.0f);
    ASSERT_EQ(d.device->BeginScene(), D3D_OK);
    ASSERT_EQ(d.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(onDevice->DrawText("60fps", &lines[0], 0, kAmber, nullptr), D3D_OK);
    ASSERT_EQ(onDevice->DrawText("Current Active Light: 2", &lines[1], 0, kAmber, nullptr), D3D_OK);
    ASSERT_EQ(d.device->EndScene(), D3D_OK);
    expectDrawnWhereTheFrameDrewAlone("after drawing");

    // An empty frame in the other buffer of the chain, then the frame with text is drawn into
    // again, as the demo's next frame but one would be.
    ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    d.ClearAll(0, 1.0f);
    ASSERT_EQ(d.device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    expectDrawnWhereTheFrameDrewAlone("two presents later");

    d.ClearAll(0, 1.0f);
    for (int y = 0; y < d.Height(); ++y) {
        EXPECT_TRUE(buffers.ColourDrawn(y, 0).Empty()) << "row " << y;
        for (int x = 0; x < d.Width(); ++x) {
            ASSERT_EQ(d.Pixel(x, y), 0) << "left behind at (" << x << ", " << y << ")";
        }
    }
}

TEST_F(FontTest, WarmDrawsOfTheOverlayCallNoFreeTypeAndAllocateNothing) {
    const auto drawOverlay = [&] {
        ASSERT_EQ(Draw("0fps", {0, 0, 75, 20}), D3D_OK);
        ASSERT_EQ(Draw("Current Active Light: 1", {0, 20, 250, 40}), D3D_OK);
        ASSERT_EQ(Draw("Press 1 - 3 keys to change", {0, 40, 250, 60}), D3D_OK);
    };
    drawOverlay();
    const std::uint64_t cold = Glyphs().GlyphRasterisations();
    EXPECT_GT(cold, 10u);
    const std::vector<WORD> firstFrame = device->pixels;

    allocationCount = 0;
    countingAllocations = true;
    drawOverlay();
    countingAllocations = false;
    EXPECT_EQ(allocationCount, 0);
    EXPECT_EQ(Glyphs().GlyphRasterisations(), cold);
    EXPECT_EQ(device->pixels, firstFrame);  // the cached glyphs draw what the fresh ones drew

    // Other texts made of the same characters need nothing new either.
    ASSERT_EQ(Draw("31fps - Light", {0, 0, 75, 20}), D3D_OK);
    EXPECT_EQ(Glyphs().GlyphRasterisations(), cold);
}

TEST_F(FontTest, CalcRectFitsTheRectangleAndDrawsNothing) {
    Ref<D3DX8> helper = CreateD3DX8();
    device->inScene = false;  // measuring needs no scene
    device->Fill(0x1234);
    RECT one{5, 7, 6, 8};
    INT height = 0;
    ASSERT_EQ(helper->DrawText(font, kAmber, "HH", &one, DT_CALCRECT, &height), D3D_OK);
    EXPECT_EQ(height, kLineHeight);
    EXPECT_EQ(one.bottom, 7 + kLineHeight);
    RECT two{5, 7, 6, 8};
    ASSERT_EQ(helper->DrawText(font, kAmber, "HHHH\nH", &two, DT_CALCRECT, &height), D3D_OK);
    EXPECT_EQ(height, 2 * kLineHeight);
    EXPECT_EQ(two.bottom, 7 + 2 * kLineHeight);
    EXPECT_GT(one.right - one.left, 10);
    EXPECT_EQ(two.right - two.left, 2 * (one.right - one.left));
    EXPECT_EQ(InkOf(*device, 0x1234).count, 0);
}

TEST_F(FontTest, HelperObjectDrawsWithTheFont) {
    Ref<D3DX8> helper = CreateD3DX8();
    ASSERT_EQ(Draw("0fps", {0, 0, 75, 20}), D3D_OK);
    const std::vector<WORD> direct = device->pixels;
    device->Fill(0);
    RECT rect{0, 0, 75, 20};
    INT height = 0;
    ASSERT_EQ(helper->DrawText(font, kAmber, "0fps", &rect, 0, &height), D3D_OK);
    EXPECT_EQ(height, kLineHeight);
    EXPECT_EQ(device->pixels, direct);
    EXPECT_EQ(helper->DrawText(nullptr, kAmber, "0fps", &rect, 0, &height), D3DERR_INVALIDCALL);
}

TEST_F(FontTest, MalformedUtf8DrawsTheReplacementCharacter) {
    ASSERT_EQ(Draw("\xEF\xBF\xBD", {0, 0, 160, 100}), D3D_OK);  // U+FFFD itself
    const std::vector<WORD> replacement = device->pixels;
    ASSERT_GT(InkOf(*device, 0).count, 0);
    for (const char* bad : {"\xC3", "\x80", "\xE2\x82", "\xFF"}) {
        ASSERT_EQ(Draw(bad, {0, 0, 160, 100}), D3D_OK);
        EXPECT_EQ(device->pixels, replacement) << testing::PrintToString(bad);
    }
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string expected;  // by Unicode's rule: one U+FFFD per maximal ill-formed subpart
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, DecodesOrReplacesWithoutReadingPastTheEnd) {
    const Utf8Case& c = GetParam();
    std::u32string decoded;
    // The bytes are copied to the heap with nothing after them, so AddressSanitizer sees a read
    // past the end.
    const std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    const std::string_view text(exact.get(), c.bytes.size());
    for (std::size_t pos = 0; pos < text.size();) decoded += d3dx8::DecodeUtf8(text, &pos);
    EXPECT_EQ(decoded, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    ::testing::Values(
        Utf8Case{"Ascii", "A&1", U"A&1"},
        Utf8Case{"TwoToFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                 U"\u00E9\u20AC\U0001F600"},
        Utf8Case{"Overlong", "\xC0\xAF" "A", U"\uFFFD\uFFFDA"},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"LoneContinuation", "\x80" "A", U"\uFFFDA"},
        Utf8Case{"TruncatedThenAscii", "\xE2\x82" "A", U"\uFFFDA"},
        Utf8Case{"TruncatedAtTheEnd", "A\xF0\x9F\x98", U"A\uFFFD"},
        Utf8Case{"InvalidLead", "\xFE\xFF", U"\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFaceCase {
    const char* name;
    std::string file;   // relative to the source tree, or a path that does not exist
    int pixelSize;
    HRESULT expected;
};

class BadFaceTest : public ::testing::TestWithParam<BadFaceCase> {};

std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("PRISMATICA_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/" + relative;
}

TEST_P(BadFaceTest, CreateFontRefusesAFaceFreeTypeCannotUse) {
    const BadFaceCase& c = GetParam();
    const FontHandle handle{"Bogus", SourcePath(c.file), 0, c.pixelSize};
    Ref<D3DXFont> font;
    platform::SetFailureReason("");
    const auto device = std::make_shared<SceneBufferDevice>(8, 8);
    EXPECT_EQ(D3DXCreateFont(device, &handle, &font), c.expected);
    EXPECT_EQ(font, nullptr);
    EXPECT_FALSE(platform::LastFailureReason().empty());
    if (c.pixelSize == 16) {
        EXPECT_NE(platform::LastFailureReason().find(c.file), std::string::npos);
        EXPECT_EQ(std_font::CheckScalableFace(handle.file, 0), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, BadFaceTest,
    ::testing::Values(BadFaceCase{"MissingFile", "no-such-font.ttf", 16, E_FAIL},
                      BadFaceCase{"NotAFont", "CMakeLists.txt", 16, D3DXERR_INVALIDDATA},
                      BadFaceCase{"ZeroSize", "CMakeLists.txt", 0, D3DERR_INVALIDCALL},
                      BadFaceCase{"HugeSize", "CMakeLists.txt", 100000, D3DERR_INVALIDCALL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(D3DXCreateFont, RefusesAMissingDeviceOrHandle) {
    const FontHandle handle{"Bogus", "", 0, 16};
    Ref<D3DXFont> font;
    EXPECT_EQ(D3DXCreateFont(nullptr, &handle, &font), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateFont(std::make_shared<SceneBufferDevice>(8, 8), nullptr, &font),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(font, nullptr);
}

}  // namespace
