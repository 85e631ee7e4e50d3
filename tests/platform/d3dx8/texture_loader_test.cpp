// Texture loading from image files: every common BMP variant and a PNG, JPEG and TGA decode to the
// right colours the right way up; bad files are refused with their code and a reason naming the
// file; the linear resampling and the mip chain match values worked out from the filter's formula.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3dx8/d3dx8.h"
#include "platform/d3dx8/image_decode.h"
#include "platform/d3dx8/texture_loader.h"
#include "tests/platform/d3dx8/texture_test_device.h"

namespace {

using Bytes = std::vector<BYTE>;
using texture_testing::TextureTestDevice;

// Channels run from 0 to 255 but are kept as ints, so differences can go negative and the scaled
// sums of the rounding formulas fit.
struct Rgb {
    int r, g, b;
};

std::filesystem::path FixtureDir() {
    // The variable must name the root of the source tree. Without it the fixtures are looked up
    // relative to the working directory, so the tests then have to be started from that root.
    const char* root = std::getenv("PRISMATICA_SOURCE_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "fixtures" / "images";
}

// A file that cannot be opened gives an empty vector and no error, which is why the decoding tests
// assert that the bytes are not empty before they go on.
Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixtures' pixel patterns, as scripts/make-image-fixtures describes them.
enum class Pattern { Mono, Primaries, Rich };

// Expected colour of pattern pixel (x, y) in the 7×5 picture, with y counted from the top. Mono
// splits the picture at x = 4 and y = 3, off centre, so a mirrored or upside-down decode puts
// black where white belongs. Rich encodes x in red and y in green, which gives every pixel its own
// colour; its largest values, at (6, 4), are 240, 240 and 126, so nothing passes 255.
Rgb PatternColour(Pattern pattern, int x, int y) {
    static const Rgb primaries[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                    {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    switch (pattern) {
        case Pattern::Mono: return (x < 4) != (y < 3) ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        case Pattern::Primaries: return primaries[(x + 3 * y) % 8];
        case Pattern::Rich: return {40 * x, 60 * y, 7 * (x + 3 * y)};
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return {};
}

// A chequerboard that starts with 255 at (0, 0). Mirroring a 7×5 picture keeps the parity of x +
// y, so alpha alone cannot reveal a flip; the colours have to do that.
int PatternAlpha(int x, int y) { return (x + y) % 2 != 0 ? 128 : 255; }

// The R5G6B5 value of an 8-bit colour by round to nearest, floor(c·31 + 0.5) with c = v/255, in
// integers: floor((62v + 255) / 510).
WORD Rounded565(int r, int g, int b) {
    // For red 120 this is (7440 + 255) / 510 = 15, matching 120/255·31 = 14.59 rounded. Green has
    // six bits, hence 126 = 2·63 where the others use 62 = 2·31.
    return static_cast<WORD>((62 * r + 255) / 510 << 11 | (126 * g + 255) / 510 << 5 |
                             (62 * b + 255) / 510);
}

// Reads a texture level back as rows of texels.
std::vector<WORD> LevelTexels(Direct3DTexture8& texture, UINT level, UINT* width, UINT* height) {
    // The checks in this helper are EXPECT and not ASSERT because GoogleTest's ASSERT macros can
    // only be used in functions that return void.
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture.GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture.LockRect(level, &locked, nullptr, 0), D3D_OK);
    std::vector<WORD> texels;
    for (UINT y = 0; y < desc.Height; ++y) {
        // Pitch counts bytes and may be larger than the visible row, so the offset is added to a
        // byte pointer before the cast to texels. Widening Pitch first keeps the product with the
        // unsigned y in signed pointer arithmetic.
        const auto* row = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                        std::ptrdiff_t{locked.Pitch} * y);
        // Only the visible texels are copied, so the result is packed: texel (x, y) is at y ·
        // width + x, whatever the pitch was.
        texels.insert(texels.end(), row, row + desc.Width);
    }
    // The texels are copied out by now, so the returned vector does not depend on the lock.
    texture.UnlockRect(level);
    *width = desc.Width;
    *height = desc.Height;
    return texels;
}

// ---------------------------------------------------------------------------------------------
// Decoding: a table of files written by ImageMagick (and, where it cannot, by the fixture script).

struct DecodeCase {
    const char* file;
    Pattern pattern;
    int scale;      // each pattern pixel is scale × scale pixels of the file
    int tolerance;  // per channel, in 8-bit steps
    bool alpha;     // the file carries the pattern's alpha
    D3DFORMAT format;
};

// GoogleTest finds this overload by the argument's type and prints the file name for a failing
// case; otherwise it would print the raw bytes of the struct. The other case tables have one for
// the same reason.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.file; }

// One test instance per row of the table below, so a failing format shows up under its own
// parameter and does not hide the others.
class FixtureDecodes : public testing::TestWithParam<DecodeCase> {};

TEST_P(FixtureDecodes, ToThePatternTheRightWayUp) {
    const DecodeCase& c = GetParam();
    const Bytes file = ReadBytes(FixtureDir() / c.file);
    // Stops here so that an absent fixture is reported as such and not as a decoding error.
    ASSERT_FALSE(file.empty()) << "missing fixture " << c.file;
    d3dx::RgbaImage image;
    ASSERT_EQ(d3dx::DecodeImage(file, c.file, &image), D3D_OK) << platform::LastFailureReason();
    // The size is asserted before the loop because the pixel index below relies on it. The pattern
    // is 7×5, so a scale of 8 means a file of 56×40.
    ASSERT_EQ(image.width, 7u * c.scale);
    ASSERT_EQ(image.height, 5u * c.scale);
    // This is the format of the file as stored. The decoded pixels are four bytes each in every
    // case, whatever the file held.
    EXPECT_EQ(image.fileFormat, c.format);
    int wrong = 0;
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            // Integer division maps a whole block of file pixels onto one pattern pixel: at scale
            // 8, column 17 belongs to pattern column 2.
            const Rgb want = PatternColour(c.pattern, x / c.scale, y / c.scale);
            const int wantAlpha = c.alpha ? PatternAlpha(x / c.scale, y / c.scale) : 255;
            // Pixels are R, G, B, A bytes with the top row first and no padding between rows. The
            // index is widened to size_t before it is multiplied.
            const BYTE* got = &image.pixels[(std::size_t{y} * image.width + x) * 4];
            // The tolerance covers colour only. Alpha must match exactly, and a file without alpha
            // must decode to 255 throughout.
            const bool near = std::abs(got[0] - want.r) <= c.tolerance &&
                              std::abs(got[1] - want.g) <= c.tolerance &&
                              std::abs(got[2] - want.b) <= c.tolerance && got[3] == wantAlpha;
            // The counter moves only on a wrong pixel, because && skips the increment otherwise.
            // Three pixels are described in full and the rest only counted, so a flipped picture
            // does not flood the log.
            if (!near && ++wrong <= 3) {
                ADD_FAILURE() << c.file << " (" << x << ", " << y << "): got " << int(got[0]) << " "
                              << int(got[1]) << " " << int(got[2]) << " " << int(got[3])
                              << ", want " << want.r << " " << want.g << " " << want.b << " "
                              << wantAlpha;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The JPEG's tolerance: every 8×8 block is flat and chroma is not subsampled, so only the
// quantisation of each block's mean (quality 95) and the YCbCr round trip move a channel.
constexpr int kJpegTolerance = 6;

// Palette files report kFormatP8 at 1, 4 and 8 bits alike. Pixel alpha and reported format are
// checked apart: bmp32_alpha.bmp delivers its alpha although its format is X8R8G8B8, while the v4
// and v5 files report A8R8G8B8. The 16-bit files use Primaries, whose channels are all 0 or 255
// and come through five or six bits unchanged, so they need no tolerance. Only the JPEG has a
// scale and a tolerance.
INSTANTIATE_TEST_SUITE_P(
    Images, FixtureDecodes,
    testing::Values(
        DecodeCase{"bmp1.bmp", Pattern::Mono, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp1_os2.bmp", Pattern::Mono, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp4.bmp", Pattern::Primaries, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp4_os2.bmp", Pattern::Primaries, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp4_rle4.bmp", Pattern::Primaries, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp8.bmp", Pattern::Rich, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp8_os2.bmp", Pattern::Rich, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp8_rle8.bmp", Pattern::Rich, 1, 0, false, d3dx::kFormatP8},
        DecodeCase{"bmp16_555.bmp", Pattern::Primaries, 1, 0, false, D3DFMT_X1R5G5B5},
        DecodeCase{"bmp16_555_v5.bmp", Pattern::Primaries, 1, 0, false, D3DFMT_X1R5G5B5},
        DecodeCase{"bmp16_565.bmp", Pattern::Primaries, 1, 0, false, D3DFMT_R5G6B5},
        DecodeCase{"bmp16_565_v5.bmp", Pattern::Primaries, 1, 0, false,
                   D3DFMT_R5G6B5},
        DecodeCase{"bmp24.bmp", Pattern::Rich, 1, 0, false, D3DFMT_R8G8B8},
        DecodeCase{"bmp24_os2.bmp", Pattern::Rich, 1, 0, false, D3DFMT_R8G8B8},
        DecodeCase{"bmp24_topdown.bmp", Pattern::Rich, 1, 0, false, D3DFMT_R8G8B8},
        DecodeCase{"bmp24_v5.bmp", Pattern::Rich, 1, 0, false, D3DFMT_R8G8B8},
        DecodeCase{"bmp32.bmp", Pattern::Rich, 1, 0, false, D3DFMT_X8R8G8B8},
        DecodeCase{"bmp32_alpha.bmp", Pattern::Rich, 1, 0, true, D3DFMT_X8R8G8B8},
        DecodeCase{"bmp32_alpha_v4.bmp", Pattern::Rich, 1, 0, true, D3DFMT_A8R8G8B8},
        DecodeCase{"bmp32_alpha_v5.bmp", Pattern::Rich, 1, 0, true, D3DFMT_A8R8G8B8},
        DecodeCase{"rich_alpha.png", Pattern::Rich, 1, 0, true, D3DFMT_A8R8G8B8},
        DecodeCase{"rich.tga", Pattern::Rich, 1, 0, false, D3DFMT_R8G8B8},
        DecodeCase{"rich_rle.tga", Pattern::Rich, 1, 0, false, D3DFMT_R8G8B8},
        DecodeCase{"rich_x8.jpg", Pattern::Rich, 8, kJpegTolerance, false, D3DFMT_R8G8B8}));

// ---------------------------------------------------------------------------------------------
// BMP layouts: one fixture each from scripts/make-bmp-fixtures, all of one 7×5 picture stored at the
// layout's own depth. Pixel (x, y) has pattern index i = ((7k + k / 5) mod 16) mod N, k = x + 7y,
// colour kLayoutColours[i] and alpha 17i; a channel of n bits stores round(c·(2^n − 1)/255) of an
// 8-bit value c, and must read back as round(v·255/(2^n − 1)).

constexpr Rgb kLayoutColours[16] = {
    {0, 0, 0},      {255, 255, 255}, {255, 0, 0},    {0, 255, 0},    {0, 0, 255},   {128, 64, 32},
    {17, 200, 99},  {250, 5, 130},   {64, 128, 192}, {1, 254, 127},  {90, 30, 230}, {200, 200, 10},
    {33, 66, 99},   {255, 128, 0},   {7, 77, 177},   {160, 240, 80}};

// Index of the palette colour at (x, y), which must agree with the formula the fixtures were made
// with. For (3, 2), k = 17 and 7·17 + 3 = 122, so the index is 10 with 16 colours and 10 mod 4 = 2
// with 4 colours.
int LayoutIndex(int x, int y, int colours) {
    const int k = x + 7 * y;
    return (7 * k + k / 5) % 16 % colours;
}

// An 8-bit value stored in n bits and widened back, in floating point: the stored value rounds to
// nearest, the widened one too.
int ThroughBits(int c, int bits) {
    // With 5 bits, 128 is stored as 16 (15.56 rounded) and reads back as 132 (131.6 rounded), so
    // the expected value differs from the colour put in. At 8 bits or more the value comes back
    // unchanged. A width of 0 would divide by zero, so callers must handle an absent channel
    // themselves.
    const double top = (1 << bits) - 1;
    const double stored = std::floor(c * top / 255 + 0.5);
    return int(std::lround(stored * 255 / top));
}

// One row per layout. The colour and alpha expected at a pixel follow from the number of colours
// and the channel widths, so a new fixture needs no table of pixels of its own.
struct LayoutCase {
    const char* file;  // in tests/fixtures/images/bmp/
    int colours;       // N of the pattern
    int bits[4];       // red, green, blue, alpha bits per channel; alpha 0: opaque
    D3DFORMAT format;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.file; }

// Gives each layout its own test instance. The name doubles as the suite of two plain tests
// further down, which do not use the parameter.
class BmpLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(BmpLayouts, DecodeToThePatternAtTheirDepth) {
    const LayoutCase& c = GetParam();
    const Bytes file = ReadBytes(FixtureDir() / "bmp" / c.file);
    ASSERT_FALSE(file.empty()) << "missing fixture " << c.file;
    d3dx::RgbaImage image;
    ASSERT_EQ(d3dx::DecodeImage(file, c.file, &image), D3D_OK) << platform::LastFailureReason();
    // The loops below run over a fixed 7×5 and index with a row length of 7, so any other size has
    // to stop the test here.
    ASSERT_EQ(image.width, 7u);
    ASSERT_EQ(image.height, 5u);
    EXPECT_EQ(image.fileFormat, c.format);
    int wrong = 0;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int i = LayoutIndex(x, y, c.colours);
            const Rgb& colour = kLayoutColours[i];
            // Alpha is 17 times the index, so it runs from 0 for index 0 to 255 for index 15. A
            // width of 0 bits means opaque and must not reach ThroughBits, which would divide by
            // zero.
            const int want[4] = {ThroughBits(colour.r, c.bits[0]), ThroughBits(colour.g, c.bits[1]),
                                 ThroughBits(colour.b, c.bits[2]),
                                 c.bits[3] == 0 ? 255 : ThroughBits(17 * i, c.bits[3])};
            const BYTE* got = &image.pixels[(std::size_t(y) * 7 + x) * 4];
            // No tolerance here: all four channels must equal the expected value exactly, since
            // both the storing and the widening have a defined rounding.
            if (!std::equal(want, want + 4, got, [](int w, BYTE g) { return w == g; }) &&
                ++wrong <= 3) {
                ADD_FAILURE() << c.file << " (" << x << ", " << y << "): got " << int(got[0]) << " "
                              << int(got[1]) << " " << int(got[2]) << " " << int(got[3])
                              << ", want " << want[0] << " " << want[1] << " " << want[2] << " "
                              << want[3];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Palette files use 8 bits per channel whatever the depth of their indices, because the palette
// entries hold full bytes. The reported format follows pixel size and alpha and not the exact
// masks: 16-bit files with unusual masks such as 2-3-1 or 3-10-3 count as X1R5G5B5, or as A1R5G5B5
// with alpha, and in this table only 5-6-5 reports R5G6B5. The 32-bit files likewise report
// X8R8G8B8 or A8R8G8B8.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BmpLayouts,
    testing::Values(
        // Headers: OS/2 1.x with a 16-colour palette of 3-byte entries that ends where the pixels
        // begin; OS/2 2.x of 16 and 64 bytes; the 52-, 56-, 108- and 124-byte Windows headers.
        LayoutCase{"os2v1-pal8-short-palette.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"os2v2-16-pal8.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"os2v2-64-pal4.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"os2v2-64-rgb24.bmp", 16, {8, 8, 8, 0}, D3DFMT_R8G8B8},
        LayoutCase{"bf16-565-52.bmp", 16, {5, 6, 5, 0}, D3DFMT_R5G6B5},
        LayoutCase{"bf32-888-52.bmp", 16, {8, 8, 8, 0}, D3DFMT_X8R8G8B8},
        LayoutCase{"bf32-7187-alpha.bmp", 16, {7, 1, 8, 7}, D3DFMT_A8R8G8B8},
        LayoutCase{"bf32-v4-argb.bmp", 16, {8, 8, 8, 8}, D3DFMT_A8R8G8B8},
        LayoutCase{"bf16-v5-555.bmp", 16, {5, 5, 5, 0}, D3DFMT_X1R5G5B5},
        // Bit counts and palettes: 2 and 4 colours, 16 of 256, a palette of 300 (the image uses
        // entries 240 to 255), unused bytes before the pixels, 64-bit linear light.
        LayoutCase{"pal1.bmp", 2, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"pal2.bmp", 4, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"pal4.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"pal8-300-colours.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"pal8-gap.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"rgb24-gap.bmp", 16, {8, 8, 8, 0}, D3DFMT_R8G8B8},
        LayoutCase{"rgb24-topdown.bmp", 16, {8, 8, 8, 0}, D3DFMT_R8G8B8},
        LayoutCase{"rgb64.bmp", 16, {8, 8, 8, 8}, D3DFMT_A8R8G8B8},
        // Compressions: RLE8 with moves over colour 0, RLE24 in a 40- and a 64-byte header, an
        // embedded PNG.
        LayoutCase{"rle8-delta.bmp", 16, {8, 8, 8, 0}, d3dx::kFormatP8},
        LayoutCase{"rle24.bmp", 16, {8, 8, 8, 0}, D3DFMT_R8G8B8},
        LayoutCase{"os2v2-64-rle24.bmp", 16, {8, 8, 8, 0}, D3DFMT_R8G8B8},
        LayoutCase{"png-embedded.bmp", 16, {8, 8, 8, 8}, D3DFMT_A8R8G8B8},
        // Channel masks, with every bit no mask covers set: 2-3-1, 3-10-3, 4-4-4-4 and 1-9-2-4
        // with alpha (ALPHABITFIELDS), 8-8-8 as B, G, R from the low byte, 11-11-10, 16-10-6, and
        // ALPHABITFIELDS after a 40- and a 52-byte header.
        LayoutCase{"bf16-231.bmp", 16, {2, 3, 1, 0}, D3DFMT_X1R5G5B5},
        LayoutCase{"bf16-3-10-3.bmp", 16, {3, 10, 3, 0}, D3DFMT_X1R5G5B5},
        LayoutCase{"bf16-4444-alpha.bmp", 16, {4, 4, 4, 4}, D3DFMT_A1R5G5B5},
        LayoutCase{"bf16-1924-alpha.bmp", 16, {1, 9, 2, 4}, D3DFMT_A1R5G5B5},
        LayoutCase{"bf32-xbgr.bmp", 16, {8, 8, 8, 0}, D3DFMT_X8R8G8B8},
        LayoutCase{"bf32-11-11-10.bmp", 16, {11, 11, 10, 0}, D3DFMT_X8R8G8B8},
        LayoutCase{"bf32-16-10-6.bmp", 16, {16, 10, 6, 0}, D3DFMT_X8R8G8B8},
        LayoutCase{"bf32-abf-40.bmp", 16, {8, 8, 8, 8}, D3DFMT_A8R8G8B8},
        LayoutCase{"bf32-abf-52.bmp", 16, {8, 8, 8, 8}, D3DFMT_A8R8G8B8}));

// Both files hold the same compressed picture, so the pixels are compared for equality with no
// tolerance for JPEG loss. The expected 56×40 is the 7×5 pattern at 8 pixels a side.
TEST(BmpLayouts, AnEmbeddedJpegDecodesAsTheJpegItself) {
    d3dx::RgbaImage embedded, plain;
    ASSERT_EQ(d3dx::DecodeImage(ReadBytes(FixtureDir() / "bmp" / "jpeg-embedded.bmp"), "bmp",
                                &embedded),
              D3D_OK)
        << platform::LastFailureReason();
    ASSERT_EQ(d3dx::DecodeImage(ReadBytes(FixtureDir() / "rich_x8.jpg"), "jpg", &plain), D3D_OK);
    EXPECT_EQ(embedded.width, 56u);
    EXPECT_EQ(embedded.height, 40u);
    EXPECT_EQ(embedded.fileFormat, D3DFMT_R8G8B8);
    EXPECT_EQ(embedded.pixels, plain.pixels);
}

// ---------------------------------------------------------------------------------------------
// A BMP writer for the refusal and resampling cases: fields as given, nothing checked.

void Put16(Bytes& out, unsigned v) {
    // Low byte first, the byte order of BMP files. The casts drop whatever lies above 16 bits.
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
    // The low half goes first, which together with Put16 gives the four bytes in little-endian
    // order.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The defaults describe a 2×2, 24-bit, uncompressed image with a 40-byte header, though without
// pixels. A refusal case starts from a well-formed image and changes the few fields it is about.
// No field is adjusted to suit another, so contradictions reach the file as they are.
struct Bmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2;
    unsigned planes = 1;
    unsigned bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> masks;    // inside a header of 52 bytes or more, else after it
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    Bytes pixels;                        // as stored in the file
    // Left empty, the offset is computed to point just behind headers, masks and palette. Setting
    // it lets a case claim a wrong place without moving the pixels.
    std::optional<std::uint32_t> pixelOffset;

    // Writes the file in its on-disk order: 14-byte file header, info header, masks, palette,
    // pixels. Everything up to the palette is collected first, because the file header in front
    // has to state the size and offset that result from it.
    Bytes Build() const {
        Bytes header;
        // The 12-byte header keeps width and height in 16 bits and has no compression, colour
        // count or mask fields, so those members are not written and have no effect here.
        if (headerSize == 12) {
            Put32(header, 12);
            Put16(header, unsigned(width));
            Put16(header, unsigned(height));
            Put16(header, planes);
            Put16(header, bits);
        } else {
            Put32(header, headerSize);
            Put32(header, std::uint32_t(width));
            Put32(header, std::uint32_t(height));
            Put16(header, planes);
            Put16(header, bits);
            Put32(header, compression);
            // The image size field states the true number of pixel bytes, even when a case makes
            // width and height disagree with it.
            Put32(header, std::uint32_t(pixels.size()));
            Put32(header, 2835);
            Put32(header, 2835);
            Put32(header, coloursUsed);
            Put32(header, 0);
            // A larger header contains the masks itself, directly after its first 40 bytes. As
            // many are written as fit, so 52 bytes would hold three and 56 four, and zeros fill it
            // up to the stated size.
            if (headerSize > 40) {
                for (std::size_t i = 0; i < masks.size() && header.size() + 4 <= headerSize; ++i) {
                    Put32(header, masks[i]);
                }
                header.resize(headerSize, 0);
            } else {
                // With a 40-byte header the masks follow it and so come before the palette. They
                // are written whenever a case supplies them, whatever the compression says.
                for (std::uint32_t mask : masks) Put32(header, mask);
            }
        }
        for (std::uint32_t colour : palette) {
            // An entry written as 0xRRGGBB is stored blue, green, red. The 12-byte header goes
            // with 3-byte entries; the others have a fourth byte, here zero.
            header.push_back(BYTE(colour));
            header.push_back(BYTE(colour >> 8));
            header.push_back(BYTE(colour >> 16));
            if (headerSize != 12) header.push_back(0);
        }
        // The 14 is the length of the file header, which is not part of the collected bytes.
        const std::uint32_t offset = pixelOffset.value_or(std::uint32_t(14 + header.size()));
        Bytes file{'B', 'M'};
        // The file size is computed from the real contents, so it stays true even when the pixel
        // offset is overridden.
        Put32(file, std::uint32_t(14 + header.size() + pixels.size()));
        Put32(file, 0);
        Put32(file, offset);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), pixels.begin(), pixels.end());
        return file;
    }
};

// A 24-bit BMP of the colours given row by row from the top (stored bottom-up, rows padded).
Bmp Bmp24(int width, int height, const std::vector<Rgb>& topDown) {
    Bmp bmp;
    bmp.width = width;
    bmp.height = height;
    // Rows are padded to a multiple of 4 bytes: 2 pixels take 6 bytes and get 2 of padding, 3
    // pixels take 9 and get 3.
    const int stride = (width * 3 + 3) / 4 * 4;
    // A positive height means that the bottom row is stored first, so the rows are written in
    // reverse while the caller's list stays top-down.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& c = topDown[std::size_t(y) * width + x];
            bmp.pixels.insert(bmp.pixels.end(), {BYTE(c.b), BYTE(c.g), BYTE(c.r)});
        }
        // Appends zeros for the gap between the row's colour bytes and its padded length, which is
        // 0 to 3 bytes.
        bmp.pixels.resize(bmp.pixels.size() + (stride - width * 3), 0);
    }
    return bmp;
}

// The usual well-formed starting point. Its rows are 6 bytes plus 2 of padding, so the built file
// has 14 + 40 + 16 = 70 bytes; several refusal cases depend on that size.
Bmp Plain24() { return Bmp24(2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}); }

// A 2×2 RLE8 BMP of a 4-colour palette with the given stream.
Bmp Rle8(Bytes stream) {
    // The palette has four entries, so indices 0 to 3 are valid. The stream is used as given:
    // count and colour pairs, with a count of 0 introducing an end of line (0), end of bitmap (1),
    // delta (2) or a literal run (3 and up).
    Bmp bmp;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.coloursUsed = 4;
    bmp.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    bmp.pixels = std::move(stream);
    return bmp;
}

// Compression 3 selects bit fields. The 2×2 image has 4 bytes a row at 16 bits, so 8 zero bytes
// are its complete pixels and a refusal can come from the masks alone.
Bmp Bitfields16(std::vector<std::uint32_t> masks) {
    Bmp bmp;
    bmp.bits = 16;
    bmp.compression = 3;
    bmp.masks = std::move(masks);
    bmp.pixels.assign(8, 0);
    return bmp;
}

// Takes the description by value, so the edit touches a copy, and returns the finished bytes. This
// lets a table row state its change in one lambda.
template <class Edit>
Bytes Edited(Bmp bmp, Edit edit) {
    edit(bmp);
    return bmp.Build();
}

// Returns an empty vector for a file that is not there. A refusal case would then fail on its
// reason, because the loader would report an empty file and not the fault that was asked for.
Bytes Fixture(const char* name) { return ReadBytes(FixtureDir() / name); }

// 64-bit pixels outside [0, 1] clamp, and the colours go through the sRGB transfer function while
// alpha does not: 0.5 in linear light is 1.055·0.5^(1/2.4) − 0.055 = 0.73536 of 255 = 187.5 → 188;
// an alpha of 0.5 is 127.5 → 128.
TEST(BmpLayouts, SixtyFourBitPixelsClampAndBecomeSrgb) {
    Bmp bmp;
    bmp.bits = 64;
    bmp.height = 1;
    // Two pixels of four signed 16-bit channels in the order blue, green, red, alpha, with 8192
    // standing for 1.0. The first has blue -100, which clamps to 0, green 9000, which clamps to
    // 255, red 0.5 and alpha 1. The second is black with alpha 0.5. The mask turns -100 into its
    // two's complement bits.
    for (int v : {-100, 9000, 4096, 8192, 0, 0, 0, 4096}) Put16(bmp.pixels, unsigned(v) & 0xFFFF);
    d3dx::RgbaImage image;
    ASSERT_EQ(d3dx::DecodeImage(bmp.Build(), "wide.bmp", &image), D3D_OK)
        << platform::LastFailureReason();
    // The decoder returns red first, so the stored order is reversed here: the 188 comes from the
    // third value written.
    EXPECT_EQ(image.pixels, (Bytes{188, 255, 0, 255, 0, 0, 0, 128}));
}

Bytes Truncated(Bytes bytes, std::size_t keep) {
    // The minimum keeps resize from growing the vector, so a length beyond the end leaves the
    // bytes as they are.
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// The PNG fixture with its header's width (big-endian, bytes 16..19) replaced.
Bytes PngWithWidth(std::uint32_t width) {
    Bytes png = Fixture("rich_alpha.png");
    // The shifts run 24, 16, 8, 0, giving the high byte first: 20000 becomes 00 00 4E 20. The
    // chunk's checksum is left as it was and no longer matches the changed header.
    for (int i = 0; i < 4; ++i) png[16 + i] = BYTE(width >> (24 - 8 * i));
    return png;
}

// The start of a 20000 × 20000 8-bit RGB PNG: its header and a token of image data, enough for the
// size to be read (and refused) before any pixel is.
Bytes PngBomb() {
    // Writes one PNG chunk: data length with the high byte first, four letters of type, the data,
    // then four bytes in place of the checksum.
    auto chunk = [](Bytes& out, const char* kind, const Bytes& data) {
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(data.size() >> (24 - 8 * i)));
        out.insert(out.end(), kind, kind + 4);
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), 4, 0);  // the CRC is not checked before the size
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 0x4E20 is 20000, given for width and height. After them come bit depth 8, colour type 2
    // (RGB) and zeros for compression, filter and interlace.
    const Bytes ihdr = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 0};
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", Bytes(64, 0));
    chunk(png, "IEND", {});
    return png;
}

// The JPEG fixture with a Huffman table in front whose code counts add up to 265, more than the 256 a
// table can hold (a case the fuzzer found makes the decoder write past its tables).
Bytes OverfullHuffmanJpeg() {
    const Bytes jpeg = ReadBytes(FixtureDir() / "rich_x8.jpg");
    // The segment length counts its own 2 bytes, the table's id byte, 16 counts and 265 symbols:
    // 284 in all. The marker in front is not included.
    const std::size_t codes = 255 + 10, length = 2 + 17 + codes;
    Bytes out = {0xFF, 0xD8, 0xFF, 0xC4, BYTE(length >> 8), BYTE(length), 0x00};
    // There is one count per code length from 1 to 16. Lengths 15 and 16 get 10 and 255, so each
    // count fits its byte and only their sum is too large.
    for (int i = 1; i <= 16; ++i) out.push_back(i == 15 ? 10 : i == 16 ? 255 : 0);
    // The 265 symbols themselves are present, all zero, so the segment is complete and the total
    // is its only fault.
    out.resize(out.size() + codes, 0);
    // Starts at 2 to leave out the fixture's own start-of-image marker, which was already written
    // in front of the added table.
    for (std::size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
    return out;
}

// The JPEG fixture with its scan's second component decoding with Huffman tables 2, which the file
// never defines (a case the fuzzer found makes the decoder index far outside its tables).
Bytes JpegScanWithUndefinedTables() {
    Bytes jpeg = Fixture("rich_x8.jpg");
    const BYTE sos[] = {0xFF, 0xDA};
    // Finds the start-of-scan marker, FF DA; the edit below counts from its first byte.
    const auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
    EXPECT_NE(at, jpeg.end());
    // The offset is 8. High and low half of the byte there select the DC and the AC table of the
    // second component, so 0x22 asks for number 2 of both.
    at[2 + 2 + 1 + 2 + 1] = 0x22;  // marker, length, count, first component; then the second's id
    return jpeg;
}

// The PNG fixture with the length of its first chunk after IHDR (bytes 33..36) replaced.
Bytes PngWithSecondChunkLength(std::uint32_t length) {
    Bytes png = Fixture("rich_alpha.png");
    // Offset 33 is the 8-byte signature plus the 25 bytes of IHDR: length 4, type 4, data 13,
    // checksum 4.
    for (int i = 0; i < 4; ++i) png[33 + i] = BYTE(length >> (24 - 8 * i));
    return png;
}

// The file is given as a function, so its bytes are built or read when the test runs and not when
// the table is set up.
struct RefusalCase {
    const char* what;
    std::function<Bytes()> file;
    HRESULT code;
    const char* reason;  // a part of the reason that follows "name: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

// Each refusal is its own test instance, so one case that is accepted by mistake does not keep the
// others from running.
class BadFiles : public testing::TestWithParam<RefusalCase> {};

TEST_P(BadFiles, AreRefusedWithTheirCodeAndAReasonNamingTheFile) {
    const RefusalCase& c = GetParam();
    const Bytes file = c.file();
    auto device = std::make_shared<TextureTestDevice>();
    Ref<Direct3DTexture8> texture;
    D3DXIMAGE_INFO info{};
    // The failure reason outlives a call. Emptying it first means that a text left by an earlier
    // load cannot satisfy the checks below.
    platform::SetFailureReason("");
    EXPECT_EQ(d3dx::LoadTextureFromMemory(device, file, "dir/bad.img", d3dx::TextureRequest{},
                                          &info, &texture),
              c.code);
    const std::string& reason = platform::LastFailureReason();
    // rfind with position 0 can match only at the start, so this is a prefix test: the reason must
    // open with the name that was passed in.
    EXPECT_EQ(reason.rfind("dir/bad.img: ", 0), 0u) << reason;
    // Only part of the wording is required, which lets a case leave out details such as which
    // pixel was at fault.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // The reason has to stay on a single line.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(texture, nullptr);
    // After a refusal no texture may be left alive on the device's side either, not just none in
    // the caller's variable.
    EXPECT_TRUE(device->lastTexture.expired());
}

// Cases mostly break one thing at a time, so the expected reason shows which check spoke. Where
// two faults meet, the reason fixes the order of the checks: a 20000-pixel width is refused for
// its size although the pixels are too short as well. RLE runs may fill a row up to a multiple of
// 4, so on this 2-pixel image a run of 5 is the first to go too far. Two ends of line are still
// accepted on two rows; a third, or a run after two, is not.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BadFiles,
    testing::Values(
        RefusalCase{"empty file", [] { return Bytes{}; }, D3DXERR_INVALIDDATA, "file is empty"},
        RefusalCase{"text",
                    [] {
                        // Plain text has none of the known signatures, so it must be refused as a
                        // whole and not by one particular decoder.
                        const std::string text = "This is a note, not a picture of anything.\n";
                        return Bytes(text.begin(), text.end());
                    },
                    D3DXERR_INVALIDDATA, "not an image file"},
        RefusalCase{"BMP cut inside its header",
                    [] { return Truncated(Plain24().Build(), 30); }, D3DXERR_INVALIDDATA,
                    "BMP header runs past the end of the file"},
        RefusalCase{"BMP signature alone", [] { return Bytes{'B', 'M', 0, 0}; },
                    D3DXERR_INVALIDDATA, "too short for a BMP header"},
        RefusalCase{"BMP header size 100",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.headerSize = 100; }); },
                    D3DXERR_INVALIDDATA, "header size 100 is not one of 12, 16 to 64, 108, 124"},
        RefusalCase{"BMP with two planes",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.planes = 2; }); },
                    D3DXERR_INVALIDDATA, "plane count 2 is not 1"},
        RefusalCase{"BMP of 7 bits per pixel",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.bits = 7; }); },
                    D3DXERR_INVALIDDATA, "bit count 7"},
        RefusalCase{"OS/2 BMP of 16 bits per pixel",
                    [] {
                        // Both changes are needed: 16 bits per pixel is fine with the larger
                        // headers and is refused only in combination with the 12-byte one.
                        return Edited(Plain24(), [](Bmp& b) {
                            b.headerSize = 12;
                            b.bits = 16;
                        });
                    },
                    D3DXERR_INVALIDDATA, "bit count 16"},
        RefusalCase{"BMP with PNG compression and no PNG",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.compression = 5; }); },
                    D3DXERR_INVALIDDATA, "compression 5 holds no PNG data"},
        RefusalCase{"8-bit BMP with JPEG compression and no JPEG",
                    [] { return Edited(Rle8({0, 1}), [](Bmp& b) { b.compression = 4; }); },
                    D3DXERR_INVALIDDATA, "compression 4 holds no JPEG data"},
        RefusalCase{"BMP with CMYK compression",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.compression = 11; }); },
                    D3DXERR_INVALIDDATA, "compression 11 is not one we read"},
        RefusalCase{"BMP of width 0",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.width = 0; }); },
                    D3DXERR_INVALIDDATA, "zero or negative size"},
        RefusalCase{"BMP of negative width",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.width = -2; }); },
                    D3DXERR_INVALIDDATA, "zero or negative size"},
        RefusalCase{"BMP of height 0",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.height = 0; }); },
                    D3DXERR_INVALIDDATA, "zero or negative size"},
        RefusalCase{"BMP 20000 pixels wide",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.width = 20000; }); },
                    D3DXERR_INVALIDDATA, "more than 16384 pixels on a side"},
        RefusalCase{"BMP 16385 pixels high, top-down",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.height = -16385; }); },
                    D3DXERR_INVALIDDATA, "more than 16384 pixels on a side"},
        RefusalCase{"BMP of 9000 x 9000",
                    [] {
                        // Each side is within 16384, but 9000 · 9000 = 81,000,000 exceeds the
                        // separate limit of 67,108,864 pixels.
                        return Edited(Plain24(), [](Bmp& b) { b.width = b.height = 9000; });
                    },
                    D3DXERR_INVALIDDATA, "more than 67108864 pixels"},
        RefusalCase{"BMP claiming 16384 x 4096 in 48 KiB",
                    [] {
                        return Edited(Plain24(), [](Bmp& b) {
                            // 16384 · 4096 is exactly 67,108,864, so both size limits are met and
                            // the check of the data length has to catch it: the rows need
                            // 201,326,592 bytes and 49,152 are there.
                            b.width = 16384;
                            b.height = 4096;
                            b.pixels.resize(48 * 1024);
                        });
                    },
                    D3DXERR_INVALIDDATA, "BMP pixel data runs past the end of the file"},
        RefusalCase{"BMP missing its last byte",
                    [] {
                        Bytes b = Plain24().Build();
                        // The byte cut off is padding of the last stored row and not colour, so
                        // this also shows that the padding counts as part of the pixel data.
                        return Truncated(b, b.size() - 1);
                    },
                    D3DXERR_INVALIDDATA, "BMP pixel data runs past the end of the file"},
        RefusalCase{"BMP pixel offset past the end",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.pixelOffset = 4096; }); },
                    D3DXERR_INVALIDDATA, "pixel data starts past the end of the file"},
        RefusalCase{"BMP pixel offset inside the header",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.pixelOffset = 20; }); },
                    D3DXERR_INVALIDDATA, "pixel data starts inside its header or palette"},
        RefusalCase{"8-bit BMP whose palette runs past the end",
                    [] {
                        // The header promises 200 entries, or 800 bytes, while the file ends after
                        // four. The offset of 4096 keeps the pixel start from cutting the palette
                        // short. It lies past the end too, so the expected reason shows that the
                        // palette is checked first.
                        return Edited(Rle8({0, 1}), [](Bmp& b) {
                            b.compression = 0;
                            b.coloursUsed = 200;
                            b.pixels.clear();
                            b.pixelOffset = 4096;
                        });
                    },
                    D3DXERR_INVALIDDATA, "BMP palette runs past the end of the file"},
        RefusalCase{"8-bit BMP with a pixel outside its palette",
                    [] {
                        return Edited(Rle8({}), [](Bmp& b) {
                            b.compression = 0;
                            // Uncompressed rows of 2 indices and 2 bytes of padding, bottom row
                            // first. Index 9 is the right pixel of the top row; the zeros behind
                            // it are padding.
                            b.pixels = {0, 1, 0, 0, 2, 9, 0, 0};
                        });
                    },
                    D3DXERR_INVALIDDATA, "pixel uses colour 9 of a palette of 4"},
        RefusalCase{"bit fields with an empty red mask",
                    [] { return Bitfields16({0, 0x07E0, 0x001F}).Build(); }, D3DXERR_INVALIDDATA,
                    "red mask is empty"},
        RefusalCase{"bit fields with a broken green mask",
                    [] { return Bitfields16({0xF800, 0x05E0, 0x001F}).Build(); },
                    D3DXERR_INVALIDDATA, "green mask 0x000005E0 is not one run of bits"},
        RefusalCase{"bit fields that overlap",
                    [] { return Bitfields16({0xFC00, 0x07E0, 0x001F}).Build(); },
                    D3DXERR_INVALIDDATA, "red and green masks overlap"},
        RefusalCase{"bit fields outside a 16-bit pixel",
                    [] { return Bitfields16({0x1F0000, 0x07E0, 0x001F}).Build(); },
                    D3DXERR_INVALIDDATA, "lies outside 16-bit pixels"},
        RefusalCase{"V5 bit fields with an alpha mask over blue",
                    [] {
                        // The fourth mask, 0x0001, is alpha and shares its bit with blue's 0x001F.
                        // The 124-byte header is needed because it has a field for an alpha mask.
                        return Edited(Bitfields16({0xF800, 0x07E0, 0x001F, 0x0001}),
                                      [](Bmp& b) { b.headerSize = 124; });
                    },
                    D3DXERR_INVALIDDATA, "blue and alpha masks overlap"},
        RefusalCase{"bit fields on a 24-bit BMP",
                    [] { return Edited(Plain24(), [](Bmp& b) { b.compression = 3; }); },
                    D3DXERR_INVALIDDATA, "compression 3 does not go with 24 bits"},
        RefusalCase{"RLE8 on a 4-bit BMP",
                    [] { return Edited(Rle8({0, 1}), [](Bmp& b) { b.bits = 4; }); },
                    D3DXERR_INVALIDDATA, "compression 1 does not go with 4 bits"},
        RefusalCase{"RLE with top-down rows",
                    [] { return Edited(Rle8({0, 1}), [](Bmp& b) { b.height = -2; }); },
                    D3DXERR_INVALIDDATA, "top-down rows cannot be RLE-compressed"},
        // A run may fill the row's padding (to a multiple of 4 pixels) but no further.
        RefusalCase{"RLE run past the row's padding", [] { return Rle8({5, 0, 0, 1}).Build(); },
                    D3DXERR_INVALIDDATA, "RLE run leaves the image"},
        RefusalCase{"RLE run above the top row",
                    [] { return Rle8({2, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 1}).Build(); },
                    D3DXERR_INVALIDDATA, "RLE run leaves the image"},
        RefusalCase{"RLE absolute run past the row's padding",
                    [] { return Rle8({0, 5, 1, 2, 3, 0, 1, 0, 0, 1}).Build(); },
                    D3DXERR_INVALIDDATA,
                    "RLE run leaves the image"},
        RefusalCase{"RLE delta out of the image", [] { return Rle8({0, 2, 5, 0, 0, 1}).Build(); },
                    D3DXERR_INVALIDDATA, "RLE delta leaves the image"},
        RefusalCase{"RLE ends of line past the top",
                    [] { return Rle8({0, 0, 0, 0, 0, 0, 0, 1}).Build(); }, D3DXERR_INVALIDDATA,
                    "RLE end of line leaves the image"},
        RefusalCase{"RLE without an end-of-bitmap", [] { return Rle8({2, 1, 0, 0, 2, 1}).Build(); },
                    D3DXERR_INVALIDDATA, "without an end-of-bitmap mark"},
        RefusalCase{"RLE absolute run cut by the end of the file",
                    [] { return Rle8({0, 4, 1, 2}).Build(); }, D3DXERR_INVALIDDATA,
                    "without an end-of-bitmap mark"},
        RefusalCase{"RLE colour outside the palette", [] { return Rle8({2, 7, 0, 1}).Build(); },
                    D3DXERR_INVALIDDATA, "colour 7 of a palette of 4"},
        RefusalCase{"ImageMagick's 16-bit BMP3 that claims bit fields without masks",
                    [] { return Fixture("bad_bmp3_bitfields_without_masks.bmp"); },
                    D3DXERR_INVALIDDATA, "bit-field masks run into the pixel data"},
        // The refusal fixtures of scripts/make-bmp-fixtures.
        RefusalCase{"OS/2 Huffman 1D", [] { return Fixture("bmp/bad-huffman1d.bmp"); },
                    D3DXERR_INVALIDDATA,
                    "BMP compression 3 at 1 bit per pixel (Huffman 1D) is not one we read"},
        RefusalCase{"bit fields with an empty green mask",
                    [] { return Fixture("bmp/bad-empty-green-mask.bmp"); }, D3DXERR_INVALIDDATA,
                    "BMP green mask is empty"},
        RefusalCase{"bit fields with a gap in the green mask",
                    [] { return Fixture("bmp/bad-mask-gap.bmp"); }, D3DXERR_INVALIDDATA,
                    "BMP green mask 0x000006E0 is not one run of bits"},
        RefusalCase{"RLE8 delta off the image",
                    [] { return Fixture("bmp/bad-rle-delta-off-image.bmp"); }, D3DXERR_INVALIDDATA,
                    "BMP RLE delta leaves the image"},
        RefusalCase{"4-bit pixels past a palette of 6",
                    [] { return Fixture("bmp/bad-index-past-palette.bmp"); }, D3DXERR_INVALIDDATA,
                    "of a palette of 6"},
        RefusalCase{"RLE8 at 24 bits per pixel",
                    [] { return Fixture("bmp/bad-rle8-at-24-bits.bmp"); }, D3DXERR_INVALIDDATA,
                    "BMP compression 1 does not go with 24 bits per pixel"},
        RefusalCase{"embedded PNG of another size than the header's",
                    [] { return Fixture("bmp/bad-png-size-differs.bmp"); }, D3DXERR_INVALIDDATA,
                    "BMP header says 8x5 but its embedded PNG is 7x5"},
        RefusalCase{"BMP of 64 bits with bit fields",
                    [] {
                        return Edited(Bitfields16({0xF800, 0x07E0, 0x001F}), [](Bmp& b) {
                            b.bits = 64;
                            // 2×2 pixels of 8 bytes make 32 bytes, so the data is complete and
                            // just the pairing of compression and depth is left to refuse.
                            b.pixels.assign(32, 0);
                        });
                    },
                    D3DXERR_INVALIDDATA, "BMP compression 3 does not go with 64 bits per pixel"},
        RefusalCase{"8-bit BMP whose pixels start where its palette does",
                    [] {
                        // With no palette written, the computed offset is 54, directly behind the
                        // headers. A colour count of 0 asks for the full 256 entries, but there is
                        // no room before the pixels for even one.
                        return Edited(Rle8({}), [](Bmp& b) {
                            b.compression = 0;
                            b.palette.clear();
                            b.coloursUsed = 0;
                            b.pixels.assign(8, 0);
                        });
                    },
                    D3DXERR_INVALIDDATA, "BMP of 8 bits per pixel has no palette"},
        RefusalCase{"RLE24 run past the row's padding",
                    [] {
                        return Edited(Plain24(), [](Bmp& b) {
                            // Compression 4 means RLE24 at 24 bits, while the 8-bit case further
                            // up uses the same number for embedded JPEG. The stream is a run of 5
                            // with one blue, green, red colour, then the end mark; a row has room
                            // for 4.
                            b.compression = 4;
                            b.pixels = {5, 1, 2, 3, 0, 1};
                        });
                    },
                    D3DXERR_INVALIDDATA, "BMP RLE run leaves the image"},
        RefusalCase{"RLE24 run cut by the end of the file",
                    [] {
                        return Edited(Plain24(), [](Bmp& b) {
                            b.compression = 4;
                            // A run of 2 whose colour needs three bytes, with two left in the
                            // file. The reader must stop at the end of the data.
                            b.pixels = {2, 1, 2};
                        });
                    },
                    D3DXERR_INVALIDDATA, "without an end-of-bitmap mark"},
        RefusalCase{"PNG cut inside its image data",
                    [] {
                        Bytes png = Fixture("rich_alpha.png");
                        // Besides IEND this removes 8 more bytes, the checksum and the last 4 data
                        // bytes of the chunk before it, so that chunk's stated length reaches past
                        // the end.
                        return Truncated(png, png.size() - 20);  // IEND is the last 12 bytes
                    },
                    D3DXERR_INVALIDDATA, "PNG chunk runs past the end of the file"},
        // The decoder would have grown a buffer to the claimed 2 GiB before reading it.
        RefusalCase{"PNG chunk claiming 2 GiB", [] { return PngWithSecondChunkLength(0x7E000000); },
                    D3DXERR_INVALIDDATA, "PNG chunk runs past the end of the file"},
        RefusalCase{"PNG without its IEND chunk",
                    [] {
                        Bytes png = Fixture("rich_alpha.png");
                        // Removes exactly the last chunk. The remaining ones are whole, so nothing
                        // but the absent end can be reported.
                        return Truncated(png, png.size() - 12);
                    },
                    D3DXERR_INVALIDDATA, "PNG data ends before its IEND chunk"},
        RefusalCase{"PNG 20000 pixels wide", [] { return PngWithWidth(20000); },
                    D3DXERR_INVALIDDATA, "PNG is 20000x5: more than 16384 pixels on a side"},
        // Its header pass alone would refuse the image (over 2^30 bytes) as of an unknown type.
        RefusalCase{"PNG bomb of 20000 x 20000 RGB", PngBomb, D3DXERR_INVALIDDATA,
                    "PNG is 20000x20000: more than 16384 pixels on a side"},
        RefusalCase{"PNG of width 0", [] { return PngWithWidth(0); }, D3DXERR_INVALIDDATA,
                    "PNG header is unreadable"},
        RefusalCase{"JPEG without its last 40 bytes",
                    [] {
                        Bytes jpeg = Fixture("rich_x8.jpg");
                        // The cut takes the end-of-image marker and some of the compressed data
                        // before it. The headers stay whole, so the expected reason is the absent
                        // marker.
                        return Truncated(jpeg, jpeg.size() - 40);
                    },
                    D3DXERR_INVALIDDATA, "JPEG data ends before its end-of-image marker"},
        RefusalCase{"JPEG with an overfull Huffman table", OverfullHuffmanJpeg, D3DXERR_INVALIDDATA,
                    "JPEG Huffman table holds more than 256 codes"},
        RefusalCase{"JPEG scan with Huffman tables it never defines", JpegScanWithUndefinedTables,
                    D3DXERR_INVALIDDATA, "JPEG scan uses DC Huffman table 2, which is not defined"},
        RefusalCase{"JPEG cut inside its headers",
                    [] { return Truncated(Fixture("rich_x8.jpg"), 100); }, D3DXERR_INVALIDDATA,
                    "JPEG"},
        RefusalCase{"TGA without its last row",
                    [] {
                        Bytes tga = Fixture("rich.tga");
                        // 21 bytes are one row of 7 pixels at 3 bytes each.
                        return Truncated(tga, tga.size() - 21);
                    },
                    D3DXERR_INVALIDDATA, "TGA pixel data runs past the end of the file"},
        RefusalCase{"run-length TGA cut short",
                    [] {
                        Bytes tga = Fixture("rich_rle.tga");
                        // In run-length data the stored size does not follow from width and
                        // height, so the shortage cannot be told from the header's dimensions
                        // alone.
                        return Truncated(tga, tga.size() - 10);
                    },
                    D3DXERR_INVALIDDATA, "TGA pixel data runs past the end of the file"}));

// The file form: reading is refused before any decoding when the file is not there to be read.
class FileRefusals : public testing::Test {
protected:
    // GoogleTest runs this before each test of the fixture. The process id in the directory name
    // keeps test processes that run at the same time out of each other's files.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("prismatica-texture-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // Removes the directory with whatever a test put there, including the oversized file, the FIFO
    // and the link. remove_all deletes a symbolic link itself and does not follow it to its
    // target.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Keeps all arguments but the path the same, so the results differ only by what the path
    // names.
    HRESULT Load(const std::string& path, Ref<Direct3DTexture8>* texture) {
        return D3DXCreateTextureFromFileEx(device_, path, 128, 128, D3DX_DEFAULT, 0, D3DFMT_R5G6B5,
                                           D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR,
                                           0, nullptr, nullptr, texture);
    }

    std::filesystem::path dir_;
    // GoogleTest builds a new fixture object for each test, so every test gets its own device and
    // carries over nothing from the one before.
    std::shared_ptr<TextureTestDevice> device_ = std::make_shared<TextureTestDevice>();
};

TEST_F(FileRefusals, AMissingFileIsNotAvailable) {
    // The directory exists but nothing was put in it, so the file itself is what cannot be found.
    const std::string path = (dir_ / "texture.bmp").string();
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(Load(path, &texture), D3DERR_NOTAVAILABLE);
    // The whole reason is compared here and not a part of it: the full path, a colon and the
    // cause.
    EXPECT_EQ(platform::LastFailureReason(), path + ": no such file");
    EXPECT_EQ(texture, nullptr);
}

// Paths that name something other than a regular file are refused before a byte is read: a FIFO
// with no writer would otherwise block the open forever, and a device would be read up to the size
// limit.
TEST_F(FileRefusals, WhatIsNotARegularFileIsNotAvailable) {
    // Each row creates its object inside the test directory when the loop reaches it and returns
    // the path to load. The directory row needs nothing created, as the test directory itself
    // serves.
    const struct {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path&)> make;
        const char* reason;
    } cases[] = {
        {"directory", [](const std::filesystem::path& dir) { return dir; }, "is a directory"},
        {"FIFO with no writer",
         [](const std::filesystem::path& dir) {
             const std::filesystem::path fifo = dir / "fifo.bmp";
             // The owner may read and write the FIFO, so permissions do not get in the way. If the
             // check on the file type were lost, this case would hang and not fail.
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
             return fifo;
         },
         "is not a regular file"},
        {"link to a device",
         [](const std::filesystem::path& dir) {
             // The path itself is a link, so the refusal depends on looking at what the link leads
             // to, here a character device.
             const std::filesystem::path link = dir / "zero.bmp";
             std::filesystem::create_symlink("/dev/zero", link);
             return link;
         },
         "is not a regular file"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure message from this pass of the loop.
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir_).string();
        Ref<Direct3DTexture8> texture;
        EXPECT_EQ(Load(path, &texture), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(platform::LastFailureReason(), path + ": " + c.reason);
        EXPECT_EQ(texture, nullptr);
    }
}

TEST_F(FileRefusals, AFileOverTheSizeLimitIsRefusedUnread) {
    const std::filesystem::path big = dir_ / "huge.bmp";
    {
        // The inner block closes the stream, so its two bytes are on disk before the file is
        // resized. They are the BMP signature, which gives the file the start of an image.
        std::ofstream out(big, std::ios::binary);
        out << "BM";
    }
    // One byte above the limit. Growing the file this way fills it with zeros that need not take
    // up disk space.
    std::filesystem::resize_file(big, d3dx::kMaxImageFileBytes + 1);  // sparse: nothing written
    Ref<Direct3DTexture8> texture;
    // The code differs from the two tests before: the file is there and readable, so its size
    // counts as bad data and not as unavailability.
    EXPECT_EQ(Load(big.string(), &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(platform::LastFailureReason(), big.string() + ": file is larger than 256 MiB");
}

TEST_F(FileRefusals, AFileWithSpacesAndStarsIsReadAsNamed) {
    // The path is opened as given: nothing expands the star or splits at the space.
    const std::filesystem::path odd = dir_ / "my *.bmp";
    {
        // The inner block closes and flushes the stream, so the loader finds the complete file.
        std::ofstream out(odd, std::ios::binary);
        const Bytes bmp = Plain24().Build();
        out.write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    }
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(Load(odd.string(), &texture), D3D_OK) << platform::LastFailureReason();
    EXPECT_NE(texture, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The texture: sizes, levels, formats and failures of the device.

HRESULT LoadBytes(const std::shared_ptr<TextureTestDevice>& device, const Bytes& file,
                  const d3dx::TextureRequest& request, Ref<Direct3DTexture8>* texture,
                  D3DXIMAGE_INFO* info = nullptr) {
    // The name is fixed, so reasons in these tests begin with "test.bmp". A request given as {}
    // stands for the defaults, which the tests below show to be 128×128 with a full chain of mip
    // levels. The info pointer is null unless a test wants the details.
    return d3dx::LoadTextureFromMemory(device, file, "test.bmp", request, info, texture);
}

TEST(TextureLoading, TheProgramsCallMakesA128SquareR5G6B5ChainOfEightLevels) {
    auto device = std::make_shared<TextureTestDevice>();
    Ref<Direct3DTexture8> texture;
    // Goes through the public function that takes a path, while most of the following tests use
    // the one that takes bytes.
    ASSERT_EQ(D3DXCreateTextureFromFileEx(device, (FixtureDir() / "bmp24.bmp").string(), 128, 128,
                                          D3DX_DEFAULT, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                          D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr,
                                          nullptr, &texture),
              D3D_OK)
        << platform::LastFailureReason();
    ASSERT_NE(texture, nullptr);
    // The device's record shows what the loader asked for, apart from what the finished texture
    // reports about itself below.
    EXPECT_EQ(device->lastCreate.width, 128u);
    EXPECT_EQ(device->lastCreate.height, 128u);
    EXPECT_EQ(device->lastCreate.format, D3DFMT_R5G6B5);
    EXPECT_EQ(device->lastCreate.pool, D3DPOOL_MANAGED);
    // Halving 128 down to 1 takes 7 steps, which with the top level makes 8 levels. The 7×5 size
    // of the file has no influence.
    ASSERT_EQ(texture->GetLevelCount(), 8u);
    for (UINT level = 0; level < 8; ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 128u >> level);
        EXPECT_EQ(desc.Height, 128u >> level);
        EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    }
}

TEST(TextureLoading, DefaultSizeTakesTheFilesAndCopiesItExactly) {
    // At the file's own size the linear filter samples every pixel at its centre: a plain copy,
    // rounded to R5G6B5 once.
    const Bytes file = Fixture("bmp24.bmp");
    // Both 0 and D3DX_DEFAULT ask for the file's size. It is taken as it is, 7×5, and not raised
    // to a power of two.
    for (UINT side : {0u, D3DX_DEFAULT}) {
        auto device = std::make_shared<TextureTestDevice>();
        d3dx::TextureRequest request;
        request.width = request.height = side;
        request.mipLevels = 1;
        Ref<Direct3DTexture8> texture;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(LoadBytes(device, file, request, &texture, &info), D3D_OK);
        // The info describes the file and not the texture, hence R8G8B8 here although the
        // texture's texels are 16 bits wide.
        EXPECT_EQ(info.Width, 7u);
        EXPECT_EQ(info.Height, 5u);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
        ASSERT_EQ(texture->GetLevelCount(), 1u);
        UINT w, h;
        const std::vector<WORD> texels = LevelTexels(*texture, 0, &w, &h);
        ASSERT_EQ(w, 7u);
        ASSERT_EQ(h, 5u);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const Rgb c = PatternColour(Pattern::Rich, x, y);
                // The expected value comes from an integer formula of its own, so a second
                // rounding on the way to the texel would show up here.
                EXPECT_EQ(texels[y * 7 + x], Rounded565(c.r, c.g, c.b)) << x << ", " << y;
            }
        }
    }
}

TEST(TextureLoading, MipLevelsAreCutToTheChainAndDefaultToAllOfIt) {
    const Bytes file = Plain24().Build();
    const struct {
        // The default size of 128 allows 8 levels. Zero and D3DX_DEFAULT ask for the full chain,
        // smaller counts are kept, and 100 is cut to 8 without an error.
        UINT asked, made;
    } cases[] = {{0, 8}, {D3DX_DEFAULT, 8}, {1, 1}, {3, 3}, {8, 8}, {100, 8}};
    for (const auto& c : cases) {
        auto device = std::make_shared<TextureTestDevice>();
        d3dx::TextureRequest request;
        request.mipLevels = c.asked;
        Ref<Direct3DTexture8> texture;
        ASSERT_EQ(LoadBytes(device, file, request, &texture), D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), c.made) << "asked " << c.asked;
    }
}

TEST(TextureLoading, EveryFormatAskedForGivesR5G6B5) {
    // A format other than R5G6B5 is neither refused nor honoured. The test looks at the format
    // passed to the device, since that decides what is made.
    for (D3DFORMAT format : {D3DFMT_UNKNOWN, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5}) {
        auto device = std::make_shared<TextureTestDevice>();
        d3dx::TextureRequest request;
        request.format = format;
        Ref<Direct3DTexture8> texture;
        ASSERT_EQ(LoadBytes(device, Plain24().Build(), request, &texture), D3D_OK);
        EXPECT_EQ(device->lastCreate.format, D3DFMT_R5G6B5);
    }
}

TEST(TextureLoading, AColourKeyChangesNothing) {
    const Bytes file = Plain24().Build();
    std::vector<WORD> plain, keyed;
    // A key of 0 is the plain case. The other, opaque red, equals the top-left pixel of this
    // image, so a key that took effect would have texels to change.
    for (D3DCOLOR key : {0u, 0xFFFF0000u}) {
        auto device = std::make_shared<TextureTestDevice>();
        d3dx::TextureRequest request;
        request.colorKey = key;
        Ref<Direct3DTexture8> texture;
        ASSERT_EQ(LoadBytes(device, file, request, &texture), D3D_OK);
        UINT w, h;
        (key == 0 ? plain : keyed) = LevelTexels(*texture, 0, &w, &h);
    }
    EXPECT_EQ(plain, keyed);
}

TEST(TextureLoading, AnUnknownFilterIsAnInvalidCall) {
    // 0 names no filter, and 6 is one past the box filter. 0x10000 sets a high bit but leaves the
    // low bits, which select the filter, empty. The value goes into mipFilter while the main
    // filter stays at its default, so the mip filter must be checked as well.
    for (DWORD filter : {0u, 6u, 0x10000u}) {
        auto device = std::make_shared<TextureTestDevice>();
        d3dx::TextureRequest request;
        request.mipFilter = filter;
        Ref<Direct3DTexture8> texture;
        EXPECT_EQ(LoadBytes(device, Plain24().Build(), request, &texture), D3DERR_INVALIDCALL);
        EXPECT_EQ(texture, nullptr);
    }
}

TEST(TextureLoading, AnAskedSizeBeyondTheLimitsIsAnInvalidCall) {
    auto device = std::make_shared<TextureTestDevice>();
    d3dx::TextureRequest request;
    // One above the largest side. The same size read from a file counts as invalid data; asked for
    // by the caller it is an invalid call.
    request.width = 16385;
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(LoadBytes(device, Plain24().Build(), request, &texture), D3DERR_INVALIDCALL);
    EXPECT_TRUE(device->lastTexture.expired());
}

TEST(TextureLoading, ADeviceThatMakesNoTextureFailsTheLoadWithItsCode) {
    auto device = std::make_shared<TextureTestDevice>();
    // Makes the test device refuse to create a texture. The image decodes without trouble, so the
    // device's code must come back unchanged.
    device->createResult = E_OUTOFMEMORY;
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(LoadBytes(device, Plain24().Build(), {}, &texture), E_OUTOFMEMORY);
    // The reason is built up in order: the name, the step that failed, and the device's own text.
    EXPECT_EQ(platform::LastFailureReason(),
              "test.bmp: cannot create the texture: test device: no textures");
    EXPECT_EQ(texture, nullptr);
}

TEST(TextureLoading, ALevelThatCannotBeLockedLeavesNoHalfMadeTexture) {
    auto device = std::make_shared<TextureTestDevice>();
    // Creation succeeds and the failure comes at level 3, at a point where a texture already
    // exists and has to be given up again.
    device->failingLockLevel = 3;
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(LoadBytes(device, Plain24().Build(), {}, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(platform::LastFailureReason(), "test.bmp: cannot lock level 3: level lost");
    EXPECT_EQ(texture, nullptr);
    // The caller's null pointer does not prove that the texture is gone. This shows that the
    // loader holds no reference to it either.
    EXPECT_TRUE(device->lastTexture.expired());
}

TEST(TextureLoading, NoDeviceOrNoResultIsAnInvalidCall) {
    Ref<Direct3DTexture8> texture;
    EXPECT_EQ(LoadBytes(nullptr, Plain24().Build(), {}, &texture), D3DERR_INVALIDCALL);
    // The device is valid in this call, so the null result pointer is the one thing wrong. It must
    // be noticed before anything is written through it.
    EXPECT_EQ(LoadBytes(std::make_shared<TextureTestDevice>(), Plain24().Build(), {}, nullptr),
              D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Resampling and mips, against exact values worked out from the linear filter's definition:
// destination pixel i samples the source at (i + 0.5)·n/128 − 0.5, clamped to [0, n − 1], blended
// bilinearly; each level below is the 2×2 average of the one above (an exact halving), and each
// level is rounded to R5G6B5 once, from its exact value.

// One axis of the 128-wide sampling of an n-wide source, in units of 1/256 of a source pixel:
// 256·p = ((2i + 1)·n − 128)·256/256 = (2i + 1)·n − 128, each step of i moving 2n/256 pixels.
struct AxisSample {
    // The two source pixels next to a sample point and their weights. Because the weights of one
    // axis add up to 256, blending over both axes gives sums over 65536 with no rounding.
    int i0, i1;
    std::int64_t w0, w1;  // sum 256
};

AxisSample SampleAxis(int i, int n) {
    // For i = 64 and n = 2 this is 129·2 − 128 = 130: pixel 0, fraction 130, weights 126 and 130.
    // For i = 0 it is −126, clamped to 0, so samples before the first pixel centre take the edge
    // colour. The upper clamp does the same behind the last one.
    const std::int64_t p256 = std::clamp<std::int64_t>((2 * i + 1) * n - 128, 0, (n - 1) * 256);
    const int i0 = int(p256 / 256);
    const std::int64_t f = p256 % 256;
    // At the last pixel the neighbour would lie outside the source, so it is held at n − 1. The
    // clamp makes the fraction 0 there, so the repeated pixel has no weight.
    return {i0, std::min(i0 + 1, n - 1), 256 - f, f};
}

// Exact level values: numerators over a common denominator.
struct ExactLevel {
    // A channel's value on the 0 to 255 scale is its entry in rgb divided by the denominator,
    // which all texels of a level share. The division is put off until a texel is converted, so no
    // precision is lost from level to level.
    int side;
    std::int64_t denominator;
    std::vector<std::int64_t> rgb;  // 3 per texel
};

ExactLevel ExactTop(int n, const std::vector<Rgb>& source) {
    // 256 · 256 is the product of the weight sums of the two axes.
    ExactLevel level{128, 256 * 256, std::vector<std::int64_t>(128 * 128 * 3)};
    for (int y = 0; y < 128; ++y) {
        const AxisSample sy = SampleAxis(y, n);
        for (int x = 0; x < 128; ++x) {
            const AxisSample sx = SampleAxis(x, n);
            // The four neighbours: a and b in the upper row, c and d in the lower one, left before
            // right.
            const Rgb& a = source[sy.i0 * n + sx.i0];
            const Rgb& b = source[sy.i0 * n + sx.i1];
            const Rgb& c = source[sy.i1 * n + sx.i0];
            const Rgb& d = source[sy.i1 * n + sx.i1];
            // The pointer to member lets one expression serve all three channels. It mixes along x
            // within each row and then along y between the rows.
            auto blend = [&](int Rgb::*channel) {
                return sy.w0 * (sx.w0 * (a.*channel) + sx.w1 * (b.*channel)) +
                       sy.w1 * (sx.w0 * (c.*channel) + sx.w1 * (d.*channel));
            };
            std::int64_t* out = &level.rgb[(y * 128 + x) * 3];
            out[0] = blend(&Rgb::r);
            out[1] = blend(&Rgb::g);
            out[2] = blend(&Rgb::b);
        }
    }
    return level;
}

ExactLevel ExactHalf(const ExactLevel& above) {
    const int side = above.side / 2;
    // The four texels are added but not divided. Four times the denominator stands for the average
    // instead, so after seven halvings it is 65536 · 4^7 = 2^30, which still leaves ample room in
    // 64 bits.
    ExactLevel level{side, above.denominator * 4, std::vector<std::int64_t>(side * side * 3)};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Reads channel c of the level above. The side must be even for the 2×2 blocks to
                // cover that level, which holds from 128 down to 2.
                auto at = [&](int xx, int yy) { return above.rgb[(yy * above.side + xx) * 3 + c]; };
                level.rgb[(y * side + x) * 3 + c] = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) +
                                                    at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
            }
        }
    }
    return level;
}

// floor(v/(255·D)·top + 1/2) = floor((2·top·v + 255·D) / (2·255·D)), all in integers.
WORD ExactR5G6B5(const std::int64_t* rgb, std::int64_t denominator) {
    auto round = [&](std::int64_t v, std::int64_t top) {
        // The values are not negative, so integer division rounds down and the added half sends
        // ties upwards. For 127.5 and 31 steps, 15.5 becomes 16.
        return (2 * top * v + 255 * denominator) / (2 * 255 * denominator);
    };
    return WORD(round(rgb[0], 31) << 11 | round(rgb[1], 63) << 5 | round(rgb[2], 31));
}

struct ResampleCase {
    const char* what;
    int n;
    std::vector<Rgb> source;  // n × n, rows from the top
};

void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.what; }

// Each source picture is a test instance of its own and goes through the whole chain of levels.
class LinearChain : public testing::TestWithParam<ResampleCase> {};

TEST_P(LinearChain, MatchesTheFormulaOnEveryTexelOfEveryLevel) {
    const ResampleCase& c = GetParam();
    auto device = std::make_shared<TextureTestDevice>();
    Ref<Direct3DTexture8> texture;
    // The request is left at its defaults, which also puts the default filters to the test.
    ASSERT_EQ(LoadBytes(device, Bmp24(c.n, c.n, c.source).Build(), {}, &texture), D3D_OK)
        << platform::LastFailureReason();
    ASSERT_EQ(texture->GetLevelCount(), 8u);
    ExactLevel exact = ExactTop(c.n, c.source);
    for (UINT level = 0; level < 8; ++level) {
        UINT w, h;
        const std::vector<WORD> texels = LevelTexels(*texture, level, &w, &h);
        // The expected and the loaded level must have the same side before their texels are
        // compared by one running index.
        ASSERT_EQ(int(w), exact.side);
        ASSERT_EQ(int(h), exact.side);
        int wrong = 0;
        for (int i = 0; i < exact.side * exact.side; ++i) {
            // The comparison allows no deviation. The expected texel comes from the exact values
            // and not from the rounded texels of the level above, so a chain built from R5G6B5
            // levels would drift away from it.
            const WORD want = ExactR5G6B5(&exact.rgb[i * 3], exact.denominator);
            if (texels[i] != want && ++wrong <= 3) {
                ADD_FAILURE() << "level " << level << " texel (" << i % exact.side << ", "
                              << i / exact.side << "): got " << std::hex << texels[i] << ", want "
                              << want;
            }
        }
        EXPECT_EQ(wrong, 0) << "level " << level;
        // Moves the expected values on along with the levels. It stops before 7 because a 1×1
        // level cannot be halved further.
        if (level < 7) exact = ExactHalf(exact);
    }
}

// The 3×3 source does not divide 128 evenly, so its sample positions fall at other fractions than
// those of the 2×2 sources. Column 64, for example, gives 129·3 − 128 = 259, which is pixel 1 with
// a fraction of 3/256.
INSTANTIATE_TEST_SUITE_P(
    Resampling, LinearChain,
    testing::Values(
        ResampleCase{"two by two", 2, {{255, 0, 0}, {10, 200, 30}, {0, 0, 255}, {128, 64, 251}}},
        // Middle grey sits exactly on a rounding tie of red and blue (127.5/255·31 = 15.5) where
        // it is averaged from 0 and 255, so rounding twice or in single precision shows.
        ResampleCase{"two by two with ties",
                     2,
                     {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}}},
        ResampleCase{"three by three",
                     3,
                     {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {17, 34, 51}, {250, 250, 250},
                      {90, 180, 45}, {1, 2, 3}, {128, 0, 128}, {64, 192, 96}}}));

TEST(Resampling, TheSpotChecksWorkedByHandAgree) {
    // Independent of the table above: texel 0 of a 2-wide source samples p = 0.5·2/128 − 0.5 < 0,
    // clamped to 0, so it is the corner colour; texel 64 samples p = 64.5/64 − 0.5 = 0.5078125, i.e.
    // 0.4921875 of pixel 0 and 0.5078125 of pixel 1.
    auto device = std::make_shared<TextureTestDevice>();
    Ref<Direct3DTexture8> texture;
    // Both rows are the same, so blending in y changes nothing and the figures depend on x alone.
    const std::vector<Rgb> source = {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}};
    ASSERT_EQ(LoadBytes(device, Bmp24(2, 2, source).Build(), {}, &texture), D3D_OK);
    UINT w, h;
    const std::vector<WORD> top = LevelTexels(*texture, 0, &w, &h);
    EXPECT_EQ(top[0], 0xF800);
    // Red 255·0.4921875 = 125.5078125, /255·31 = 15.257 → 15; blue 129.49 → 15.74 → 16.
    EXPECT_EQ(top[64], (15 << 11) | 16);
    // The 1 × 1 level is the mean of the whole: 127.5 of red and of blue, a tie rounded up to 16.
    const std::vector<WORD> last = LevelTexels(*texture, 7, &w, &h);
    // The eighth level must be a single texel, so its value covers the entire picture.
    ASSERT_EQ(w, 1u);
    EXPECT_EQ(last[0], (16 << 11) | 16);
}

// The other filters on small cases worked by hand.
struct FilterCase {
    const char* what;
    DWORD filter;
    int sourceWidth;
    std::vector<Rgb> source;  // one row
    UINT width;
    std::vector<WORD> want;  // one row
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

// Covers the filters and the default value that the chain test does not set explicitly, one test
// instance for each row.
class OtherFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(OtherFilters, ScaleOneRowAsDocumented) {
    const FilterCase& c = GetParam();
    auto device = std::make_shared<TextureTestDevice>();
    d3dx::TextureRequest request;
    request.filter = c.filter;
    // The height equals that of the source, so scaling happens in x only. One level is enough
    // because the main filter is under test and not the mip filter.
    request.width = c.width;
    request.height = 1;
    request.mipLevels = 1;
    Ref<Direct3DTexture8> texture;
    ASSERT_EQ(LoadBytes(device, Bmp24(c.sourceWidth, 1, c.source).Build(), request, &texture),
              D3D_OK);
    UINT w, h;
    // Comparing the vectors also compares their lengths, so a texture of another size fails here
    // without separate checks of w and h.
    EXPECT_EQ(LevelTexels(*texture, 0, &w, &h), c.want);
}

// Full channels in R5G6B5: red in the top five bits, green in the middle six, blue in the low
// five.
constexpr WORD kRed = 0xF800, kBlue = 0x001F, kBlack = 0, kGreen = 0x07E0;

// Halving with the point filter puts the two centres at 1 and 3 on the source's scale, which picks
// pixels 1 and 3, blue and black. In the row for the default filter, one texel lies midway between
// red and green: 127.5 of each gives 15.5 and 31.5, rounded up to 16 and 32. Triangle expects the
// same texels as the box.
INSTANTIATE_TEST_SUITE_P(
    Filters, OtherFilters,
    testing::Values(
        FilterCase{"point doubles each pixel", D3DX_FILTER_POINT, 2, {{255, 0, 0}, {0, 0, 255}}, 4,
                   {kRed, kRed, kBlue, kBlue}},
        FilterCase{"point takes the pixel under each centre", D3DX_FILTER_POINT, 4,
                   {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}}, 2, {kBlue, kBlack}},
        FilterCase{"none copies the corner and leaves black", D3DX_FILTER_NONE, 2,
                   {{255, 0, 0}, {0, 0, 255}}, 3, {kRed, kBlue, kBlack}},
        // Box: destination pixel 0 of 3→2 covers source [0, 1.5): 2/3 of pixel 0, 1/3 of pixel 1.
        // Red 255·2/3 = 170, /255·31 = 20.67 → 21; green 255/3 = 85, /255·63 = 21 → 21.
        FilterCase{"box averages the area", D3DX_FILTER_BOX, 3,
                   {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 2,
                   {WORD(21 << 11 | 21 << 5), WORD(21 << 5 | 21)}},
        FilterCase{"triangle is taken as the box", D3DX_FILTER_TRIANGLE, 3,
                   {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 2,
                   {WORD(21 << 11 | 21 << 5), WORD(21 << 5 | 21)}},
        FilterCase{"the default filter is linear", D3DX_DEFAULT, 2, {{255, 0, 0}, {0, 255, 0}}, 1,
                   {WORD(16 << 11 | 32 << 5)}},
        FilterCase{"linear at the same size is a copy", D3DX_FILTER_LINEAR, 3,
                   {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 3, {kRed, kGreen, kBlue}}));

}  // namespace
