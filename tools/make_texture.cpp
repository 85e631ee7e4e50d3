// Writes the project's texture: a 128 × 128 24-bit BMP of pale tiles with a letter F, an arrow and a
// corner mark, so that up, down, left and right can be told apart on every face. Its colours keep all
// three channels well above black, so the pattern shows under the white, blue and green lights alike.
//
//   make-texture OUTPUT.bmp
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 128;

struct Colour {
    std::uint8_t r, g, b;
};

struct Image {
    std::vector<Colour> pixels = std::vector<Colour>(kSize * kSize);
    Colour& At(int x, int y) { return pixels[y * kSize + x]; }  // y = 0 is the top row
    void Fill(int x0, int y0, int x1, int y1, Colour c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) At(x, y) = c;
    }
};

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Image Draw() {
    Image image;
    // Tiles of 16 × 16 in two pale tones, shaded from top to bottom.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool light = ((x / 16) + (y / 16)) % 2 == 0;
            const int shade = y / 4;
            image.At(x, y) = light ? Colour{std::uint8_t(240 - shade), std::uint8_t(228 - shade / 2), 196}
                                   : Colour{std::uint8_t(214 - shade), std::uint8_t(200 - shade / 2), 172};
        }
    }
    const Colour frame{96, 72, 56}, letter{48, 112, 176}, arrow{176, 64, 72}, mark{232, 150, 40};
    image.Fill(0, 0, kSize, 4, frame);
    image.Fill(0, kSize - 4, kSize, kSize, frame);
    image.Fill(0, 0, 4, kSize, frame);
    image.Fill(kSize - 4, 0, kSize, kSize, frame);

    // The letter F: its bars point right, its stem stands on the left.
    image.Fill(28, 24, 44, 104, letter);
    image.Fill(44, 24, 92, 40, letter);
    image.Fill(44, 56, 80, 70, letter);

    // An arrow on the right pointing up.
    image.Fill(100, 52, 110, 104, arrow);
    for (int row = 0; row < 16; ++row) image.Fill(105 - row, 36 + row, 106 + row, 37 + row, arrow);

    // A round mark in the top-left corner.
    for (int y = 6; y < 22; ++y)
        for (int x = 6; x < 22; ++x)
            if ((x - 14) * (x - 14) + (y - 14) * (y - 14) <= 49) image.At(x, y) = mark;
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-texture OUTPUT.bmp\n");
        return 64;
    }
    Image image = Draw();
    const std::uint32_t rowBytes = kSize * 3;  // 384, already a multiple of four
    const std::uint32_t pixelBytes = rowBytes * kSize;
    std::vector<std::uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    PutLittleEndian(file, 14 + 40 + pixelBytes, 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, 14 + 40, 4);
    PutLittleEndian(file, 40, 4);  // BITMAPINFOHEADER
    PutLittleEndian(file, kSize, 4);
    PutLittleEndian(file, kSize, 4);  // positive height: rows stored bottom-up
    PutLittleEndian(file, 1, 2);
    PutLittleEndian(file, 24, 2);
    PutLittleEndian(file, 0, 4);  // BI_RGB
    PutLittleEndian(file, pixelBytes, 4);
    PutLittleEndian(file, 3780, 4);  // 96 dots per inch
    PutLittleEndian(file, 3780, 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, 0, 4);
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; ++x) {
            const Colour c = image.At(x, y);
            file.push_back(c.b);
            file.push_back(c.g);
            file.push_back(c.r);
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "make-texture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
