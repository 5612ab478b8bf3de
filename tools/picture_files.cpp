// Pictures as files (see picture_files.h).
#include "picture_files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace capture {
namespace {

// A picture is written to a file beside its path and takes the path's name
// only once it is whole, so a failed write (a full disk) leaves neither a
// partial picture nor an empty file, and an earlier picture of that name
// stays as it was.
std::string PartialName(const std::string& path) { return path + ".partial"; }

bool Complete(const std::string& partial, const std::string& path, bool written) {
    if (written && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace

RgbPicture PictureFromDib(const BITMAPINFOHEADER& header, const RGBQUAD* palette, const BYTE* bits, size_t bytes) {
    RgbPicture picture;
    const LONG bitCount = header.biBitCount;
    if (header.biWidth <= 0 || header.biHeight == 0 || (bitCount != 8 && bitCount != 24 && bitCount != 32))
        return picture;
    if (bitCount == 8 && palette == NULL) return picture;
    const LONG width = header.biWidth;
    const LONG height = std::labs(header.biHeight);
    const size_t stride = ((size_t)width * bitCount + 31) / 32 * 4;
    if (bits == NULL || bytes < stride * (size_t)height) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize((size_t)width * height * 3);
    const bool bottomUp = header.biHeight > 0;
    for (LONG y = 0; y < height; ++y) {
        const BYTE* row = bits + stride * (size_t)(bottomUp ? height - 1 - y : y);
        uint8_t* out = &picture.rgb[(size_t)y * width * 3];
        for (LONG x = 0; x < width; ++x, out += 3) {
            if (bitCount == 8) {
                const RGBQUAD& entry = palette[row[x]];
                out[0] = entry.rgbRed;
                out[1] = entry.rgbGreen;
                out[2] = entry.rgbBlue;
            } else {
                const BYTE* pixel = row + (size_t)x * (bitCount / 8);
                out[0] = pixel[2];
                out[1] = pixel[1];
                out[2] = pixel[0];
            }
        }
    }
    return picture;
}

namespace {

// The PNG into an open file; false when libpng gave up (a failed write).
// Alone in its function: nothing here lives across the longjmp.
bool WritePngTo(FILE* file, const RgbPicture& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    bool written = false;
    if (info != NULL && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)picture.width, (png_uint_32)picture.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (LONG y = 0; y < picture.height; ++y)
            png_write_row(png, &picture.rgb[(size_t)y * picture.width * 3]);
        png_write_end(png, NULL);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

}  // namespace

bool WritePng(const std::string& path, const RgbPicture& picture, std::string* why) {
    if (picture.rgb.empty()) {
        *why = "no picture";
        return false;
    }
    const std::string partial = PartialName(path);
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == NULL) {
        *why = "cannot create the file";
        return false;
    }
    const bool written = WritePngTo(file, picture);
    if (!(std::fclose(file) == 0 && written)) {
        *why = "writing the PNG failed";
        Complete(partial, path, false);
        return false;
    }
    if (!Complete(partial, path, true)) {
        *why = "the file could not take its name";
        return false;
    }
    return true;
}

bool WritePgm(const std::string& path, const BYTE* samples, LONG width, LONG height) {
    const std::string partial = PartialName(path);
    std::ofstream file(partial, std::ios::binary);
    file << "P5\n" << width << " " << height << "\n255\n";
    file.write(reinterpret_cast<const char*>(samples), (std::streamsize)width * height);
    file.close();
    return Complete(partial, path, !file.fail());
}

}  // namespace capture
