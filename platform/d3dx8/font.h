// The D3DX font behind D3DXCreateFont: a FreeType face at the handle's em height, a cache of its
// antialiased glyphs, and the text drawing that blends them onto the scene's R5G6B5 back buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/d3dx8/d3dx8.h"

// FreeType's handles, declared here so that users of this header need no FreeType headers.
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace d3dx8 {

// Where text of a given format lands, in pixels: the height D3DX's DrawText reports, and the
// extent of the text (for DT_CALCRECT).
struct TextExtent {
    int width = 0;   // of the widest line
    int height = 0;  // lines × line height
    int result = 0;  // what DrawText returns: the height, or with DT_VCENTER / DT_BOTTOM the offset
                     // from rect.top to the bottom of the text
    int top = 0;     // the top of the first line
};

// One colour channel blended over every destination value at every coverage:
// out[coverage][dst] for a source value and alpha, so that a pixel costs three lookups.
template <int kLevels>
struct ChannelBlend {
    int source = -1;  // the 8-bit channel value the table holds, -1 before the first draw
    int alpha = -1;
    std::array<std::array<std::uint8_t, kLevels>, 256> out{};
};

class GlyphFont final : public D3DXFont {
public:
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;
    ~GlyphFont() override;

    // Opens the handle's face at its pixel size; keeps a reference to the device.
    static HRESULT Create(const Ref<Direct3DDevice8>& device, const FontHandle& handle,
                          Ref<GlyphFont>* result);

    HRESULT DrawText(std::string_view text, const RECT* rect, DWORD format, D3DCOLOR color,
                     INT* height) override;

    // The extent text would take in rect with format, without drawing (no scene needed).
    HRESULT MeasureText(std::string_view text, const RECT& rect, DWORD format, TextExtent* extent);

    // One line's height: the face's cell height, ascender − descender at this size.
    int LineHeight() const { return ascender_ - descender_; }
    // From the top of a line down to its baseline.
    int Ascender() const { return ascender_; }

    // A glyph as the cache holds it, rasterised first if need be: its 8-bit coverage, width × rows
    // bytes row by row, placed left and top (upwards) from the pen on the baseline.
    struct GlyphView {
        int left = 0, top = 0, width = 0, rows = 0, advance = 0;
        const std::uint8_t* coverage = nullptr;  // valid until the next glyph is cached
    };
    HRESULT GlyphOf(char32_t codePoint, GlyphView* view);

    // How many glyphs have been rasterised. Rasterising a glyph on a cache miss is the only place
    // where drawing reaches FreeType, so a draw that leaves this unchanged called no FreeType
    // function.
    std::uint64_t GlyphRasterisations() const { return rasterisations_; }

private:
    struct Glyph {
        bool cached = false;
        int left = 0;       // from the pen position to the bitmap's left column
        int top = 0;        // from the baseline up to the bitmap's top row
        int width = 0;
        int rows = 0;
        int advance = 0;    // pen step in whole pixels
        std::uint32_t offset = 0;  // of the coverage rows in coverage_
    };

    GlyphFont(Ref<Direct3DDevice8> device, FT_LibraryRec_* library, FT_FaceRec_* face, int ascender,
              int descender);

    // The cached glyph of a code point, rasterised on first use.
    // A failure's reason begins with the operation the glyph is made for: DrawText, or
    // D3DXCreateFont for the glyphs made up front.
    HRESULT Lookup(char32_t codePoint, const Glyph** glyph, const char* operation = "DrawText");
    HRESULT Rasterise(char32_t codePoint, Glyph* glyph, const char* operation);
    HRESULT LineWidth(std::string_view line, int* width);
    HRESULT Layout(std::string_view text, const RECT& rect, DWORD format, TextExtent* extent);
    // Calls place(glyph, left, top) for every glyph of text that has pixels, with the position of
    // its top-left pixel, laid out line by line as DrawText lays them out.
    template <class Place>
    HRESULT PlaceGlyphs(std::string_view text, const RECT& rect, DWORD format,
                        const TextExtent& extent, Place&& place);

    Ref<Direct3DDevice8> device_;
    FT_LibraryRec_* library_;
    FT_FaceRec_* face_;
    int ascender_;
    int descender_;  // negative: below the baseline
    std::array<Glyph, 128> ascii_{};
    std::unordered_map<char32_t, Glyph> others_;
    std::vector<std::uint8_t> coverage_;  // 8-bit coverage of every cached glyph, row by row
    std::uint64_t rasterisations_ = 0;
    // The blend of the last colour drawn with; a channel's table is rebuilt only when its value or
    // the alpha changes, so drawing in one colour builds them once.
    ChannelBlend<32> red_;
    ChannelBlend<64> green_;
    ChannelBlend<32> blue_;
    std::array<WORD, 256> onBlack_{};  // per coverage: the three tables' results over 0, packed
    std::optional<D3DCOLOR> blendColour_;  // the colour the tables hold, if any yet
};

// Decodes the UTF-8 sequence at text[*pos], advancing *pos past it. A malformed sequence gives
// U+FFFD and is skipped by its longest valid prefix (at least one byte); nothing past the end is
// read.
char32_t DecodeUtf8(std::string_view text, std::size_t* pos);

}  // namespace d3dx8
