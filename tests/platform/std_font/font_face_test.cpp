// Opening a face file, and the one-line reason when it cannot be opened: what went wrong with the
// file itself (no descriptor left, no memory), or FreeType's own text for what it found in it.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/std_font/font_face.h"
#include "platform/std_font/std_font.h"
#include "tests/platform/std_font/child_process.h"

namespace {

namespace fs = std::filesystem;

// The face the demo's font resolves to, as fontconfig matches it.
std::string DemoFace() {
    Ref<StdFont> font = CreateStdFont();
    EXPECT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
    Ref<IFont> view;
    EXPECT_EQ(font->QueryIFont(&view), S_OK);
    HFONT handle = nullptr;
    EXPECT_EQ(view->get_hFont(&handle), S_OK) << platform::LastFailureReason();
    return handle != nullptr ? handle->file : std::string();
}

// Lowers the soft limit on descriptors to the lowest free one, so that no further descriptor can be
// opened, and restores it when it goes.
class NoDescriptorLeft {
public:
    NoDescriptorLeft() {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    }
    ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit saved_{};
};

TEST(FontFace, AFaceThatCannotBeOpenedNamesTheFileAndTheCause) {
    const fs::path scratch =
        fs::temp_directory_path() / ("font-face-test-" + std::to_string(getpid()));
    fs::create_directories(scratch / "a directory.ttf");
    std::ofstream(scratch / "empty.ttf").close();
    {
        std::ofstream text(scratch / "text.ttf");
        for (int line = 0; line < 100; ++line) text << "not a font, but a line of text\n";
    }
    const std::string face = DemoFace();
    ASSERT_FALSE(face.empty());
    struct Case {
        std::string file;
        bool noDescriptorLeft;
        HRESULT expected;
        std::string reason;  // after "FILE: "
    };
    const std::string dir = scratch.string() + "/";
    const Case cases[] = {
        {dir + "missing.ttf", false, E_FAIL, "no such file"},
        {dir + "a directory.ttf", false, E_FAIL, "is not a regular file"},
        {dir + "empty.ttf", false, D3DXERR_INVALIDDATA, "is empty"},
        // FreeType's own text, which Debian's FreeType (built without error strings) leaves to us.
        {dir + "text.ttf", false, D3DXERR_INVALIDDATA,
         "FreeType cannot open face 0: unknown file format"},
        {face, true, E_FAIL, "Too many open files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        platform::SetFailureReason("");
        HRESULT hr = S_OK;
        if (c.noDescriptorLeft) {
            NoDescriptorLeft limit;
            hr = std_font::CheckScalableFace(c.file, 0);
        } else {
            hr = std_font::CheckScalableFace(c.file, 0);
        }
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(platform::LastFailureReason(), c.file + ": " + c.reason);
    }
    // With its descriptor back the same face opens, and stays usable until it is closed.
    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* opened = nullptr;
    EXPECT_EQ(std_font::OpenScalableFace(face, 0, 16, &library, &opened), D3D_OK)
        << platform::LastFailureReason();
    std_font::CloseFace(library, opened);
    fs::remove_all(scratch);
}

// Lowers the limit on the address space to what is in use and a little room for small allocations,
// too little to map the face, then opens it, and prints the reason; 0 when it says out of memory.
int OpenTheFaceShortOfAddressSpace(const std::string& face) {
    std::ifstream status("/proc/self/status");
    std::string line;
    long kilobytes = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) kilobytes = std::atol(line.c_str() + 7);
    }
    rlimit tight{};
    tight.rlim_cur = tight.rlim_max = static_cast<rlim_t>(kilobytes + 256) * 1024;
    if (kilobytes == 0 || setrlimit(RLIMIT_AS, &tight) != 0) return font_tests::kCannotRunHere;
    // An emulator may accept the limit and not keep it.
    if (void* probe = ::mmap(nullptr, 4 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
        probe != MAP_FAILED) {
        return font_tests::kCannotRunHere;
    }
    const HRESULT hr = std_font::CheckScalableFace(face, 0);
    std::fprintf(stderr, "%s\n", platform::LastFailureReason().c_str());
    return hr == E_OUTOFMEMORY ? 0 : 1;
}

// Short of address space, the face file cannot be mapped: the reason says so, rather than that
// FreeType knows no such file format (what FreeType reports when it opens the file itself).
TEST(FontFace, OutOfMemoryIsReportedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own mappings need address space beyond any tight limit";
#endif
    const std::string face = DemoFace();
    ASSERT_GT(fs::file_size(face), 512u * 1024) << face << " is too small for this test";
    const font_tests::ChildResult child =
        font_tests::RunInChild([&] { return OpenTheFaceShortOfAddressSpace(face); });
    if (child.status == font_tests::kCannotRunHere) {
        GTEST_SKIP() << "the limit on the address space cannot be set or is not kept here";
    }
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.printed, face + ": out of memory\n");
}

}  // namespace
