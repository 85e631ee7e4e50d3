// The standard font object: a face name and a point size set through a dispatch-style property
// setter, and its IFont view, whose font handle names the installed face that fontconfig matches,
// at the pixel size of the point size at 96 dots per inch.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/d3d8/d3d8.h"
#include "platform/std_font/font_handle.h"

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_FONT_NAME = 0;
inline constexpr DISPID DISPID_FONT_SIZE = 2;

// A property value as a dispatch interface takes it.
using Variant = std::variant<std::monostate, std::int16_t, std::int32_t, double, std::string>;

class IFont : public Unknown {
public:
    // The handle stays owned by the font object; it is valid while the object lives and its Name
    // and Size are unchanged.
    virtual HRESULT get_hFont(HFONT* font) = 0;
};

class StdFont : public Unknown {
public:
    virtual HRESULT PutProperty(DISPID id, const Variant& value) = 0;
    // The IFont interface of the same object.
    virtual HRESULT QueryIFont(Ref<IFont>* font) = 0;
};

Ref<StdFont> CreateStdFont();

