// The standard font object: Name and Size set through the dispatch-style setter, and the font
// handle of its IFont view, resolved through fontconfig to an installed scalable face.
#include "platform/std_font/std_font.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#if defined(PRISMATICA_BUNDLED_FACE)
#include "platform/std_font/bundled_face.h"
#else
#include <fontconfig/fontconfig.h>
#endif

#include "platform/std_font/font_face.h"

namespace {

// Size is in points; a pixel is 1/96 inch, so the em height is points · 96 / 72 (12 pt: 16 px).
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// The font's own defaults, until Name and Size are set.
constexpr const char* kDefaultName = "sans-serif";
constexpr double kDefaultPoints = 12.0;

#if defined(PRISMATICA_BUNDLED_FACE)
// A build without fontconfig (the page) carries the face that fontconfig matched for the family on
// the machine that built it.
HRESULT MatchFamily(const std::string& family, std::string* file, int* faceIndex) {
    return std_font::MatchBundledFace(family, file, faceIndex);
}
#else
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// True when the configuration names a folder for fontconfig's font caches.
bool HasCacheFolders(FcConfig* config) {
    FcStrList* folders = FcConfigGetCacheDirs(config);
    if (folders == nullptr) return false;
    const bool any = FcStrListNext(folders) != nullptr;
    FcStrListDone(folders);
    return any;
}

// Why the configuration's file cannot be read, where the process has run short of what reading it
// takes (descriptors, memory): fontconfig's own fallback would meet the same shortage, and only
// say that it cannot load its file. Empty where the file is readable or missing, or fails for
// another reason, which fontconfig names itself.
std::string ShortageReading(FcConfig* config) {
    FcChar8* name = FcConfigGetFilename(config, nullptr);
    if (name == nullptr) return {};
    const std::string file = reinterpret_cast<const char*>(name);
    FcStrFree(name);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const int error = errno;
    if (error != EMFILE && error != ENFILE && error != ENOMEM) return {};
    return file + ": " + std::strerror(error);
}

// The system's configuration and fonts, as FcInitLoadConfigAndFonts gives them, less one step of
// it: after loading the configuration, that also parses every template in fontconfig's conf.avail
// folder, for listing tools (fc-conflist) alone. Those are read with their rules and folders
// switched off, so what matches is the same, and skipping them takes a third off fontconfig's start
// (about 2.5 ms of 7.5 on a stock Debian). Where the configuration cannot be loaded, or names no
// cache folder, fontconfig's own function is left to make its fallback and say what was wrong,
// unless the process is short of descriptors or memory: then nothing is loaded, and *shortage says
// so.
FcConfig* LoadConfiguration(std::string* shortage) {
    FcConfig* config = FcConfigCreate();
    if (config == nullptr) {
        *shortage = "out of memory";
        return nullptr;
    }
    // Not asked to complain, fontconfig reports success even where it read nothing; a
    // configuration without cache folders is how that shows.
    if (FcConfigParseAndLoad(config, nullptr, FcFalse) && HasCacheFolders(config) &&
        FcConfigBuildFonts(config)) {
        return config;
    }
    *shortage = ShortageReading(config);
    FcConfigDestroy(config);
    return shortage->empty() ? FcInitLoadConfigAndFonts() : nullptr;
}

// A configuration of our own, loaded on first use and destroyed at exit, rather than fontconfig's
// process-wide default, which is only released by a global FcFini that other users might mind.
class FontConfiguration {
public:
    FontConfiguration() : config_(LoadConfiguration(&shortage_)) {}
    ~FontConfiguration() {
        if (config_ != nullptr) FcConfigDestroy(config_);
    }
    FontConfiguration(const FontConfiguration&) = delete;
    FontConfiguration& operator=(const FontConfiguration&) = delete;

    // The configuration, or null with the reason it could not be loaded.
    static FcConfig* Get(std::string* reason) {
        static FontConfiguration configuration;
        if (configuration.config_ == nullptr) {
            *reason = configuration.shortage_.empty()
                          ? "fontconfig cannot load its configuration"
                          : "fontconfig cannot read its configuration " + configuration.shortage_;
        }
        return configuration.config_;
    }

private:
    std::string shortage_;
    FcConfig* config_;
};

// The face fontconfig picks for the family: its file and index in that file.
HRESULT MatchFamily(const std::string& family, std::string* file, int* faceIndex) {
    const std::string who = "font \"" + family + "\": ";
    std::string unloaded;
    FcConfig* config = FontConfiguration::Get(&unloaded);
    if (config == nullptr) return platform::Fail(E_FAIL, who + unloaded);
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return platform::Fail(E_OUTOFMEMORY, who + "out of memory");
    // The name is a family as it stands, not fontconfig's name syntax (where ':' and '-' mean
    // more).
    // Drawing needs outlines, so scalable faces are preferred.
    if (!FcPatternAddString(pattern.get(), FC_FAMILY,
                            reinterpret_cast<const FcChar8*>(family.c_str())) ||
        !FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue)) {
        return platform::Fail(E_OUTOFMEMORY, who + "out of memory");
    }
    if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) {
        return platform::Fail(E_OUTOFMEMORY, who + "fontconfig substitution failed");
    }
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return platform::Fail(E_FAIL, who + "no installed face matches");
    }
    FcChar8* matchedFile = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &matchedFile) != FcResultMatch ||
        matchedFile == nullptr) {
        return platform::Fail(E_FAIL, who + "the matching face has no file");
    }
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(match.get(), FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) {
        return platform::Fail(E_FAIL, who + "the matching face " +
                                          reinterpret_cast<const char*>(matchedFile) +
                                          " is not scalable");
    }
    int index = 0;
    const FcResult indexResult = FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    if (indexResult != FcResultMatch && indexResult != FcResultNoMatch) {
        return platform::Fail(E_FAIL, who + "the matching face has a bad index");
    }
    *file = reinterpret_cast<const char*>(matchedFile);
    *faceIndex = index;
    return D3D_OK;
}
#endif

class StandardFont final : public StdFont, public IFont,
                           public std::enable_shared_from_this<StandardFont> {
public:
    HRESULT PutProperty(DISPID id, const Variant& value) override {
        switch (id) {
            case DISPID_FONT_NAME: {
                const auto* name = std::get_if<std::string>(&value);
                if (name == nullptr) {
                    return platform::Fail(E_INVALIDARG, "font Name: not a string");
                }
                if (name->empty()) return platform::Fail(E_INVALIDARG, "font Name: empty");
                name_ = *name;
                resolved_ = false;
                return S_OK;
            }
            case DISPID_FONT_SIZE: {
                double points = 0;
                if (const auto* small = std::get_if<std::int16_t>(&value)) {
                    points = *small;
                } else if (const auto* whole = std::get_if<std::int32_t>(&value)) {
                    points = *whole;
                } else if (const auto* real = std::get_if<double>(&value)) {
                    points = *real;
                } else {
                    return platform::Fail(E_INVALIDARG, "font Size: not a number");
                }
                const double pixels = std::round(points * kPixelsPerPoint);
                if (!std::isfinite(points) || pixels < std_font::kMinPixelSize ||
                    pixels > std_font::kMaxPixelSize) {
                    return platform::Fail(E_INVALIDARG,
                                          "font Size: must give an em height of 1 to " +
                                              std::to_string(std_font::kMaxPixelSize) + " pixels");
                }
                points_ = points;
                resolved_ = false;
                return S_OK;
            }
            default:
                return platform::Fail(E_INVALIDARG,
                                      "font: no property with dispatch id " + std::to_string(id));
        }
    }

    HRESULT QueryIFont(Ref<IFont>* font) override {
        if (font == nullptr) return platform::Fail(E_INVALIDARG, "IFont: no result pointer");
        *font = shared_from_this();
        return S_OK;
    }

    HRESULT get_hFont(HFONT* font) override {
        if (font == nullptr) return platform::Fail(E_INVALIDARG, "hFont: no result pointer");
        *font = nullptr;
        if (!resolved_) {
            FontHandle handle;
            handle.family = name_;
            handle.pixelSize = static_cast<int>(std::round(points_ * kPixelsPerPoint));
            HRESULT hr = MatchFamily(name_, &handle.file, &handle.faceIndex);
            if (FAILED(hr)) return hr;
            // fontconfig may list a face that FreeType cannot use; that is no usable match.
            hr = std_font::CheckScalableFace(handle.file, handle.faceIndex);
            if (FAILED(hr)) {
                return platform::Fail(hr, "font \"" + name_ + "\": " +
                                              platform::LastFailureReason());
            }
            handle_ = std::move(handle);
            resolved_ = true;
        }
        *font = &handle_;
        return S_OK;
    }

private:
    std::string name_ = kDefaultName;
    double points_ = kDefaultPoints;
    FontHandle handle_;
    bool resolved_ = false;
};

}  // namespace

Ref<StdFont> CreateStdFont() { return std::make_shared<StandardFont>(); }
