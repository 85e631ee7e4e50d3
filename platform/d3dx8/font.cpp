// D3DX fonts on FreeType: the face is opened once at the handle's em height, each glyph is
// rasterised once into an 8-bit coverage cache, and text is laid out line by line and blended onto
// the scene's R5G6B5 back buffer.
#include "platform/d3dx8/font.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/std_font/font_face.h"
#include "platform/std_font/std_font.h"

namespace d3dx8 {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

std::string CodePointName(char32_t codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
    return text;
}

// Splits text into lines at "\r\n", "\r" and "\n", as DrawText does without DT_SINGLELINE. Text
// that ends in a line break has an empty last line.
class LineCursor {
public:
    LineCursor(std::string_view text, bool singleLine) : text_(text), singleLine_(singleLine) {}

    bool Next(std::string_view* line) {
        if (done_) return false;
        const std::size_t end = singleLine_ ? std::string_view::npos
                                            : text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) {
            *line = text_.substr(pos_);
            done_ = true;
            return true;
        }
        *line = text_.substr(pos_, end - pos_);
        const bool crlf = text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n';
        pos_ = end + (crlf ? 2 : 1);
        return true;
    }

private:
    std::string_view text_;
    bool singleLine_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

// Control characters (and, with DT_SINGLELINE, the line breaks) have no glyph and take no room.
bool IsControl(char32_t codePoint) { return codePoint < 0x20 || codePoint == 0x7F; }

// The pixels a draw may touch: the rectangle (unless DT_NOCLIP) within the back buffer.
struct ClipBox {
    std::int64_t left, top, right, bottom;  // right and bottom exclusive, as in a RECT
    bool Empty() const { return left >= right || top >= bottom; }
};

constexpr std::uint32_t kFullWeight = 255u * 255u;  // coverage 255 × alpha 255
constexpr std::uint32_t kBlendDenominator = 255u * kFullWeight;

// dst = src·a + dst·(1 − a) with a = coverage·alpha, written back rounded to nearest, in exact
// integers: with A = coverage·alpha (out of 255²) and an n-bit destination value d (maximum m =
// 2ⁿ − 1), the result is floor(c·m + 0.5) where c·m = (s8·m·A + d·255·(255² − A)) / (255·255²).
// Everything stays below 2³¹; coverage 0 leaves d as it was, and full coverage of an opaque colour
// gives exactly floor(s8·m/255 + 0.5), the colour's own R5G6B5 value.
template <int kLevels>
void PrepareChannel(ChannelBlend<kLevels>* table, int source, int alpha) {
    if (table->source == source && table->alpha == alpha) return;
    const std::uint32_t scaledSource = static_cast<std::uint32_t>(source) * (kLevels - 1);
    for (std::uint32_t coverage = 0; coverage < 256; ++coverage) {
        const std::uint32_t weight = coverage * static_cast<std::uint32_t>(alpha);
        const std::uint32_t rest = 255 * (kFullWeight - weight);
        for (std::uint32_t d = 0; d < kLevels; ++d) {
            const std::uint32_t numerator = scaledSource * weight + d * rest;
            table->out[coverage][d] = static_cast<std::uint8_t>(
                (2 * numerator + kBlendDenominator) / (2 * kBlendDenominator));
        }
    }
    table->source = source;
    table->alpha = alpha;
}

struct BlendTables {
    const ChannelBlend<32>& red;
    const ChannelBlend<64>& green;
    const ChannelBlend<32>& blue;
    const std::array<WORD, 256>& onBlack;  // the three channels' results over 0, packed
};

void BlendGlyph(const SceneTarget& target, const ClipBox& clip, std::int64_t glyphX,
                std::int64_t glyphY, int width, int rows, const std::uint8_t* coverage,
                const BlendTables& tables) {
    const std::int64_t x0 = std::max(glyphX, clip.left);
    const std::int64_t x1 = std::min(glyphX + width, clip.right);
    const std::int64_t y0 = std::max(glyphY, clip.top);
    const std::int64_t y1 = std::min(glyphY + rows, clip.bottom);
    if (x0 >= x1 || y0 >= y1) return;
    const int count = static_cast<int>(x1 - x0);
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::uint8_t* source = coverage + (y - glyphY) * width + (x0 - glyphX);
        WORD* destination = target.pixels + y * target.pitch + x0;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t c = source[i];
            const std::uint32_t d = destination[i];
            // Text mostly lies on the cleared background, black in the demo: there one lookup
            // does (coverage 0 gives the 0 back), and which pixels have coverage no longer
            // decides a branch.
            if (d == 0) {
                destination[i] = tables.onBlack[c];
                continue;
            }
            if (c == 0) continue;
            destination[i] = static_cast<WORD>(tables.red.out[c][d >> 11] << 11 |
                                               tables.green.out[c][(d >> 5) & 63] << 5 |
                                               tables.blue.out[c][d & 31]);
        }
    }
}

int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t* pos) {
    assert(*pos < text.size());
    const auto lead = static_cast<unsigned char>(text[*pos]);
    ++*pos;
    if (lead < 0x80) return lead;
    // The well-formed sequences: the second byte's range depends on the lead byte, which rules out
    // overlong forms, surrogates and values past U+10FFFF.
    int trailing = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacementCharacter;
    }
    for (int i = 0; i < trailing; ++i) {
        if (*pos >= text.size()) return kReplacementCharacter;
        const auto byte = static_cast<unsigned char>(text[*pos]);
        if (byte < low || byte > high) return kReplacementCharacter;
        codePoint = codePoint << 6 | (byte & 0x3F);
        ++*pos;
        low = 0x80;
        high = 0xBF;
    }
    return codePoint;
}

GlyphFont::GlyphFont(Ref<Direct3DDevice8> device, FT_LibraryRec_* library, FT_FaceRec_* face,
                     int ascender, int descender)
    : device_(std::move(device)),
      library_(library),
      face_(face),
      ascender_(ascender),
      descender_(descender) {}

GlyphFont::~GlyphFont() { std_font::CloseFace(library_, face_); }

HRESULT GlyphFont::Create(const Ref<Direct3DDevice8>& device, const FontHandle& handle,
                          Ref<GlyphFont>* result) {
    if (handle.pixelSize < std_font::kMinPixelSize ||
        handle.pixelSize > std_font::kMaxPixelSize) {
        return platform::Fail(D3DERR_INVALIDCALL,
                              "D3DXCreateFont: em height " + std::to_string(handle.pixelSize) +
                                  " is outside 1 to " + std::to_string(std_font::kMaxPixelSize) +
                                  " pixels");
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const HRESULT hr = std_font::OpenScalableFace(handle.file, handle.faceIndex, handle.pixelSize,
                                                  &library, &face);
    if (FAILED(hr)) return hr;
    // A line is one cell high, ascender above the baseline and descender below, without external
    // leading, as a GDI line of tmHeight. FreeType's scaled metrics are in 26.6 pixels; whole
    // pixels round outwards so that no glyph is cut.
    const FT_Size_Metrics& metrics = face->size->metrics;
    const int ascender = static_cast<int>((metrics.ascender + 63) >> 6);
    const int descender = static_cast<int>(metrics.descender >> 6);
    if (ascender - descender <= 0) {
        std_font::CloseFace(library, face);
        return platform::Fail(D3DXERR_INVALIDDATA, handle.file + ": face has no line height");
    }
    Ref<GlyphFont> made;
    try {
        made = Ref<GlyphFont>(new GlyphFont(device, library, face, ascender, descender));
    } catch (const std::bad_alloc&) {
        std_font::CloseFace(library, face);
        return platform::Fail(E_OUTOFMEMORY, "D3DXCreateFont: out of memory");
    }
    // Printable ASCII is rasterised up front, so that text made of it (a changing frame-rate
    // figure among it) never reaches FreeType or the allocator while frames are drawn.
    for (char32_t codePoint = 0x20; codePoint < 0x7F; ++codePoint) {
        const Glyph* glyph = nullptr;
        if (const HRESULT lookup = made->Lookup(codePoint, &glyph, "D3DXCreateFont");
            FAILED(lookup)) {
            return lookup;
        }
    }
    *result = std::move(made);
    return D3D_OK;
}

HRESULT GlyphFont::Rasterise(char32_t codePoint, Glyph* glyph, const char* operation) {
    ++rasterisations_;
    const FT_UInt index = FT_Get_Char_Index(face_, codePoint);  // 0, the missing-glyph box, if none
    // Outlines only (no embedded bitmaps), so every size is antialiased the same way.
    if (const FT_Error error = FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) {
        return platform::Fail(E_FAIL, std::string(operation) + ": cannot load the glyph of " +
                                          CodePointName(codePoint) + ": " +
                                          std_font::FreeTypeReason(error));
    }
    FT_GlyphSlot slot = face_->glyph;
    if (const FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
        return platform::Fail(E_FAIL, std::string(operation) + ": cannot render the glyph of " +
                                          CodePointName(codePoint) + ": " +
                                          std_font::FreeTypeReason(error));
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph made;
    made.cached = true;
    made.left = slot->bitmap_left;
    made.top = slot->bitmap_top;
    made.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (bitmap.width > 0 && bitmap.rows > 0) {
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256 ||
            bitmap.pitch < static_cast<int>(bitmap.width)) {
            return platform::Fail(E_FAIL, std::string(operation) + ": the glyph of " +
                                              CodePointName(codePoint) +
                                              " did not render as 8-bit coverage");
        }
        made.width = static_cast<int>(bitmap.width);
        made.rows = static_cast<int>(bitmap.rows);
        const std::size_t size = static_cast<std::size_t>(made.width) * made.rows;
        if (coverage_.size() + size > std::numeric_limits<std::uint32_t>::max()) {
            return platform::Fail(E_OUTOFMEMORY, std::string(operation) + ": glyph cache is full");
        }
        made.offset = static_cast<std::uint32_t>(coverage_.size());
        try {
            for (int row = 0; row < made.rows; ++row) {
                const unsigned char* line = bitmap.buffer + row * bitmap.pitch;
                coverage_.insert(coverage_.end(), line, line + made.width);
            }
        } catch (const std::bad_alloc&) {
            coverage_.resize(made.offset);
            return platform::Fail(E_OUTOFMEMORY,
                                  std::string(operation) + ": out of memory for the glyph cache");
        }
    }
    *glyph = made;
    return D3D_OK;
}

HRESULT GlyphFont::Lookup(char32_t codePoint, const Glyph** glyph, const char* operation) {
    if (codePoint < ascii_.size()) {
        Glyph& slot = ascii_[codePoint];
        if (!slot.cached) {
            const HRESULT hr = Rasterise(codePoint, &slot, operation);
            if (FAILED(hr)) return hr;
        }
        *glyph = &slot;
        return D3D_OK;
    }
    if (const auto found = others_.find(codePoint); found != others_.end()) {
        *glyph = &found->second;
        return D3D_OK;
    }
    Glyph made;
    const HRESULT hr = Rasterise(codePoint, &made, operation);
    if (FAILED(hr)) return hr;
    try {
        *glyph = &others_.emplace(codePoint, made).first->second;
    } catch (const std::bad_alloc&) {
        return platform::Fail(E_OUTOFMEMORY,
                              std::string(operation) + ": out of memory for the glyph cache");
    }
    return D3D_OK;
}

HRESULT GlyphFont::GlyphOf(char32_t codePoint, GlyphView* view) {
    const Glyph* glyph = nullptr;
    const HRESULT hr = Lookup(codePoint, &glyph);
    if (FAILED(hr)) return hr;
    *view = {glyph->left, glyph->top, glyph->width, glyph->rows, glyph->advance,
             coverage_.data() + glyph->offset};
    return D3D_OK;
}

HRESULT GlyphFont::LineWidth(std::string_view line, int* width) {
    std::int64_t pen = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        const char32_t codePoint = DecodeUtf8(line, &pos);
        if (IsControl(codePoint)) continue;
        const Glyph* glyph = nullptr;
        const HRESULT hr = Lookup(codePoint, &glyph);
        if (FAILED(hr)) return hr;
        pen += glyph->advance;
    }
    *width = ClampToInt(pen);
    return D3D_OK;
}

HRESULT GlyphFont::Layout(std::string_view text, const RECT& rect, DWORD format,
                          TextExtent* extent) {
    *extent = {};
    if (text.empty()) return D3D_OK;  // no text, no line: nothing drawn and a height of 0
    std::int64_t lines = 0;
    std::string_view line;
    for (LineCursor cursor(text, (format & DT_SINGLELINE) != 0); cursor.Next(&line);) ++lines;
    const std::int64_t height = lines * LineHeight();
    // DT_VCENTER and DT_BOTTOM place the block of lines in the rectangle; the result is then the
    // offset from rect.top to the bottom of the text.
    std::int64_t top = rect.top;
    if (format & DT_VCENTER) {
        top = rect.top + (static_cast<std::int64_t>(rect.bottom) - rect.top - height) / 2;
    } else if (format & DT_BOTTOM) {
        top = rect.bottom - height;
    }
    extent->height = ClampToInt(height);
    extent->top = ClampToInt(top);
    extent->result = (format & (DT_VCENTER | DT_BOTTOM)) ? ClampToInt(top + height - rect.top)
                                                          : extent->height;
    return D3D_OK;
}

HRESULT GlyphFont::MeasureText(std::string_view text, const RECT& rect, DWORD format,
                               TextExtent* extent) {
    HRESULT hr = Layout(text, rect, format, extent);
    if (FAILED(hr) || text.empty()) return hr;
    std::string_view line;
    for (LineCursor cursor(text, (format & DT_SINGLELINE) != 0); cursor.Next(&line);) {
        int width = 0;
        hr = LineWidth(line, &width);
        if (FAILED(hr)) return hr;
        extent->width = std::max(extent->width, width);
    }
    return D3D_OK;
}

template <class Place>
HRESULT GlyphFont::PlaceGlyphs(std::string_view text, const RECT& rect, DWORD format,
                               const TextExtent& extent, Place&& place) {
    std::int64_t baseline = static_cast<std::int64_t>(extent.top) + ascender_;
    std::string_view line;
    for (LineCursor cursor(text, (format & DT_SINGLELINE) != 0); cursor.Next(&line);
         baseline += LineHeight()) {
        std::int64_t pen = rect.left;
        if (format & (DT_CENTER | DT_RIGHT)) {
            int width = 0;
            if (const HRESULT hr = LineWidth(line, &width); FAILED(hr)) return hr;
            const std::int64_t room = static_cast<std::int64_t>(rect.right) - rect.left;
            pen += (format & DT_CENTER) ? (room - width) / 2 : room - width;
        }
        for (std::size_t pos = 0; pos < line.size();) {
            const char32_t codePoint = DecodeUtf8(line, &pos);
            if (IsControl(codePoint)) continue;
            const Glyph* glyph = nullptr;
            if (const HRESULT hr = Lookup(codePoint, &glyph); FAILED(hr)) return hr;
            if (glyph->width > 0) place(*glyph, pen + glyph->left, baseline - glyph->top);
            pen += glyph->advance;
        }
    }
    return D3D_OK;
}

// TODO: DT_WORDBREAK and DT_EXPANDTABS are not honoured (lines run on, tabs take no room); the
// system draws with format 0 only.
HRESULT GlyphFont::DrawText(std::string_view text, const RECT* rect, DWORD format, D3DCOLOR color,
                            INT* height) {
    if (height != nullptr) *height = 0;  // DrawText reports 0 when it fails
    if (rect == nullptr) return platform::Fail(D3DERR_INVALIDCALL, "DrawText: no rectangle");
    TextExtent extent;
    if (format & DT_CALCRECT) {
        // Only measures: nothing is drawn, so no scene is needed.
        const HRESULT hr = MeasureText(text, *rect, format, &extent);
        if (SUCCEEDED(hr) && height != nullptr) *height = extent.result;
        return hr;
    }
    HRESULT hr = Layout(text, *rect, format, &extent);
    if (FAILED(hr)) return hr;

    constexpr std::int64_t kFar = std::numeric_limits<int>::max();
    ClipBox clip{-kFar, -kFar, kFar, kFar};
    if (!(format & DT_NOCLIP)) clip = {rect->left, rect->top, rect->right, rect->bottom};
    const std::uint32_t alpha = color >> 24;
    const bool draws = !text.empty() && !clip.Empty() && alpha != 0;
    // The device is told which pixels the text may write (the glyphs' boxes within the clip), so
    // that they count as drawn for its next clear, as triangles do.
    ClipBox ink{kFar, kFar, -kFar, -kFar};
    if (draws) {
        hr = PlaceGlyphs(text, *rect, format, extent,
                         [&ink](const Glyph& glyph, std::int64_t x, std::int64_t y) {
                             ink.left = std::min(ink.left, x);
                             ink.top = std::min(ink.top, y);
                             ink.right = std::max(ink.right, x + glyph.width);
                             ink.bottom = std::max(ink.bottom, y + glyph.rows);
                         });
        if (FAILED(hr)) return hr;
    }
    RECT area{};
    if (!ink.Empty()) {
        area = {ClampToInt(std::max(ink.left, clip.left)), ClampToInt(std::max(ink.top, clip.top)),
                ClampToInt(std::min(ink.right, clip.right)),
                ClampToInt(std::min(ink.bottom, clip.bottom))};
    }
    // The device hands out its back buffer only between BeginScene and EndScene, which is where
    // text may be drawn.
    SceneTarget target;
    if (FAILED(device_->GetSceneTarget(area, &target))) {
        return platform::Fail(D3DERR_INVALIDCALL, "DrawText: called outside BeginScene/EndScene");
    }
    assert(target.pixels != nullptr && target.width > 0 && target.height > 0 &&
           target.pitch >= target.width);
    clip = {std::max<std::int64_t>(clip.left, 0), std::max<std::int64_t>(clip.top, 0),
            std::min<std::int64_t>(clip.right, target.width),
            std::min<std::int64_t>(clip.bottom, target.height)};
    if (draws && !clip.Empty()) {
        const int a = static_cast<int>(alpha);
        if (blendColour_ != color) {
            PrepareChannel(&red_, static_cast<int>((color >> 16) & 0xFF), a);
            PrepareChannel(&green_, static_cast<int>((color >> 8) & 0xFF), a);
            PrepareChannel(&blue_, static_cast<int>(color & 0xFF), a);
            for (std::size_t c = 0; c < onBlack_.size(); ++c) {
                onBlack_[c] = static_cast<WORD>(red_.out[c][0] << 11 | green_.out[c][0] << 5 |
                                                blue_.out[c][0]);
            }
            blendColour_ = color;
        }
        const BlendTables tables{red_, green_, blue_, onBlack_};
        hr = PlaceGlyphs(text, *rect, format, extent,
                         [&](const Glyph& glyph, std::int64_t x, std::int64_t y) {
                             BlendGlyph(target, clip, x, y, glyph.width, glyph.rows,
                                        coverage_.data() + glyph.offset, tables);
                         });
        if (FAILED(hr)) return hr;
    }
    if (height != nullptr) *height = extent.result;
    return D3D_OK;
}

}  // namespace d3dx8

HRESULT D3DXCreateFont(const Ref<Direct3DDevice8>& device, HFONT font, Ref<D3DXFont>* result) {
    if (result == nullptr) return platform::Fail(D3DERR_INVALIDCALL, "D3DXCreateFont: no result");
    result->reset();
    if (!device) return platform::Fail(D3DERR_INVALIDCALL, "D3DXCreateFont: no device");
    if (font == nullptr) {
        return platform::Fail(D3DERR_INVALIDCALL, "D3DXCreateFont: no font handle");
    }
    Ref<d3dx8::GlyphFont> made;
    const HRESULT hr = d3dx8::GlyphFont::Create(device, *font, &made);
    if (FAILED(hr)) return hr;
    *result = std::move(made);
    return D3D_OK;
}
