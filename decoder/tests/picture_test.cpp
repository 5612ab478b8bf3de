// A decoded picture that a person can look at: colour bars mosaicked in the
// camera's B1BG order, decoded to bottom-up RGB24 and written as PNG beside
// the test binary (decoded_colour_bars.png, decoded_colour_bars_mirror.png).

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "pipeline_reference.h"

using namespace decoder_test;

namespace {

// Eight bars, given as (blue, green, red): white, yellow, cyan, green,
// magenta, red, blue, black; the lower quarter a grey ramp.
const uint8_t kBars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                             {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {16, 16, 16}};

Image Scene(int w, int h) {
    Image scene(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                scene.at(x, y, c) = y < h * 3 / 4 ? kBars[x * 8 / w][c] : static_cast<uint8_t>(x * 255 / (w - 1));
    return scene;
}

// B1BG: blue and green on even rows, green and red on odd rows.
Image Mosaic(const Image& scene) {
    Image raw(scene.width, scene.height, 1);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            raw.at(x, y) = scene.at(x, y, channel);
        }
    return raw;
}

// Writes a bottom-up BGR buffer as an RGB PNG shown the right way up.
bool WritePng(const std::string& path, const std::vector<uint8_t>& bgr, int w, int h, int rowBytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_bgr(png);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(&bgr[size_t(h - 1 - y) * rowBytes]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

std::vector<uint8_t> Decode(const Image& raw, const PropertyBlock& block, int rowBytes) {
    CFramePipeline pipeline;
    EXPECT_EQ(pipeline.AllocateWorkImages(raw.width, raw.height), S_OK);
    std::vector<uint8_t> image = raw.px;
    std::vector<uint8_t> out(size_t(rowBytes) * raw.height, 0);
    const LONG result = (pipeline.*CFramePipeline::ConverterTable[2 * 4 + 2])(
        raw.width, raw.height, image.data(), raw.width, image.data(), out.data(), -rowBytes, out.data(), &block);
    EXPECT_EQ(result, CONVERTER_DELIVER);
    return out;
}

TEST(DecodedPicture, ColourBarsKeepTheirColoursAndMirrorWithTheMode) {
    const int w = 320, h = 240, rowBytes = (3 * w + 3) & ~3;
    const Image raw = Mosaic(Scene(w, h));
    const std::vector<uint8_t> plain = Decode(raw, BlockBuilder().Get(), rowBytes);
    const std::vector<uint8_t> mirrored = Decode(raw, BlockBuilder().Mode(1).Get(), rowBytes);

    // The middle of each bar, in a bottom-up buffer: shown row y is stored
    // at row h - 1 - y.
    for (int bar = 0; bar < 8; ++bar) {
        const int x = bar * w / 8 + w / 16, y = h / 3;
        const uint8_t* p = &plain[size_t(h - 1 - y) * rowBytes + 3 * x];
        const uint8_t* m = &mirrored[size_t(h - 1 - y) * rowBytes + 3 * (w - 1 - x)];
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(p[c], kBars[bar][c], 2) << "bar " << bar << " byte " << c;
            EXPECT_EQ(m[c], p[c]) << "mirrored bar " << bar << " byte " << c;
        }
    }
    EXPECT_TRUE(WritePng("decoded_colour_bars.png", plain, w, h, rowBytes));
    EXPECT_TRUE(WritePng("decoded_colour_bars_mirror.png", mirrored, w, h, rowBytes));
}

}  // namespace
