// Opening font faces with FreeType.
#include "platform/std_font/font_face.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/records/d3d8constants.h"
#include "platform/d3d8/result.h"

namespace std_font {
namespace {

// FreeType's own text for each of its error codes, from its list of them. A FreeType built without
// error strings (Debian's is) answers FT_Error_String with null, so the list is read here, as the
// header that holds it documents.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const struct {
    int code;
    const char* text;
} kFreeTypeErrors[] =
#include FT_ERRORS_H

// A face file mapped into memory for FreeType to read. The face keeps it in its client data, and
// CloseFace unmaps it once FreeType is done with the face (FreeType calls a face's own finaliser
// before its driver lets go of the face's data, too early for this).
struct MappedFile {
    void* address;
    std::size_t size;

    void Unmap() {
        ::munmap(address, size);
        delete this;
    }
};

// Maps the file whole. FreeType could open it by name itself, but where that fails (no descriptor
// left, no memory for the mapping) it goes on to look for Macintosh resource forks beside it and
// reports only that it knows no such file format; opened here, the failure has its own reason.
HRESULT MapFile(const std::string& file, MappedFile** mapped) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        const std::string why = error == ENOENT ? "no such file" : std::strerror(error);
        return platform::Fail(E_FAIL, file + ": " + why);
    }
    struct stat status {};
    HRESULT hr = D3D_OK;
    std::string why;
    void* address = MAP_FAILED;
    if (::fstat(fd, &status) != 0) {
        hr = E_FAIL, why = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        hr = E_FAIL, why = "is not a regular file";
    } else if (status.st_size == 0) {
        hr = D3DXERR_INVALIDDATA, why = "is empty";
    } else {
        address = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                         MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            const int error = errno;
            hr = error == ENOMEM ? E_OUTOFMEMORY : E_FAIL;
            why = error == ENOMEM ? "out of memory" : std::strerror(error);
        }
    }
    ::close(fd);
    if (FAILED(hr)) return platform::Fail(hr, file + ": " + why);
    *mapped = new (std::nothrow) MappedFile{address, static_cast<std::size_t>(status.st_size)};
    if (*mapped == nullptr) {
        ::munmap(address, static_cast<std::size_t>(status.st_size));
        return platform::Fail(E_OUTOFMEMORY, file + ": out of memory");
    }
    return D3D_OK;
}

// The result code of FreeType's failure with a face: out of memory as such, anything else a fault
// of the face's data.
HRESULT CodeOf(FT_Error error) {
    return error == FT_Err_Out_Of_Memory ? E_OUTOFMEMORY : D3DXERR_INVALIDDATA;
}

}  // namespace

std::string FreeTypeReason(int error) {
    if (const char* text = FT_Error_String(static_cast<FT_Error>(error))) return text;
    for (const auto& known : kFreeTypeErrors) {
        if (known.text != nullptr && known.code == error) return known.text;
    }
    char text[48];
    std::snprintf(text, sizeof text, "FreeType error 0x%02X", static_cast<unsigned>(error));
    return text;
}

void CloseFace(FT_Library library, FT_Face face) {
    // Closing what we opened can only fail on a handle that is not ours: a bug of this file.
    if (face != nullptr) {
        auto* mapped = static_cast<MappedFile*>(face->generic.data);
        [[maybe_unused]] const FT_Error faceError = FT_Done_Face(face);
        assert(faceError == 0);
        if (mapped != nullptr) mapped->Unmap();
    }
    if (library != nullptr) {
        [[maybe_unused]] const FT_Error libraryError = FT_Done_FreeType(library);
        assert(libraryError == 0);
    }
}

HRESULT OpenScalableFace(const std::string& file, int faceIndex, int pixelSize, FT_Library* library,
                         FT_Face* face) {
    *library = nullptr;
    *face = nullptr;
    MappedFile* mapped = nullptr;
    if (const HRESULT hr = MapFile(file, &mapped); FAILED(hr)) return hr;
    FT_Library newLibrary = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&newLibrary)) {
        mapped->Unmap();
        return platform::Fail(error == FT_Err_Out_Of_Memory ? E_OUTOFMEMORY : E_FAIL,
                              file + ": FreeType cannot start: " + FreeTypeReason(error));
    }
    FT_Face newFace = nullptr;
    if (const FT_Error error =
            FT_New_Memory_Face(newLibrary, static_cast<const FT_Byte*>(mapped->address),
                               static_cast<FT_Long>(mapped->size), faceIndex, &newFace)) {
        CloseFace(newLibrary, nullptr);
        mapped->Unmap();
        return platform::Fail(CodeOf(error), file + ": FreeType cannot open face " +
                                                 std::to_string(faceIndex) + ": " +
                                                 FreeTypeReason(error));
    }
    newFace->generic.data = mapped;
    if (!FT_IS_SCALABLE(newFace)) {
        CloseFace(newLibrary, newFace);
        return platform::Fail(D3DXERR_INVALIDDATA, file + ": not a scalable face");
    }
    if (pixelSize != 0) {
        if (const FT_Error error =
                FT_Set_Pixel_Sizes(newFace, 0, static_cast<FT_UInt>(pixelSize))) {
            CloseFace(newLibrary, newFace);
            return platform::Fail(CodeOf(error), file + ": cannot be sized to " +
                                                     std::to_string(pixelSize) +
                                                     " pixels: " + FreeTypeReason(error));
        }
    }
    *library = newLibrary;
    *face = newFace;
    return D3D_OK;
}

HRESULT CheckScalableFace(const std::string& file, int faceIndex) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const HRESULT hr = OpenScalableFace(file, faceIndex, 0, &library, &face);
    if (FAILED(hr)) return hr;
    CloseFace(library, face);
    return D3D_OK;
}

}  // namespace std_font
