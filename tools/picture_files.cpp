// Pictures as files (see picture_files.h).
#include "picture_files.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capture {
namespace {

// A picture is written to a file beside its path and takes the path's name
// only once it is whole, so a failed write (a full disk) leaves neither a
// partial picture nor an empty file, and an earlier picture of that name
// stays as it was.
std::string PartialName(const std::string& path) { return path + ".partial"; }

// False with errno of the failed rename when the picture could not take its name.
bool Complete(const std::string& partial, const std::string& path, bool written) {
    if (written && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    const int error = errno;
    std::remove(partial.c_str());
    errno = error;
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

enum class Outcome { Written, Failed, Cancelled };

// What libpng said when it gave up, kept for the caller instead of printed;
// plain data, as it is filled just before a longjmp.
struct PngFailure {
    int error = 0;         // errno when libpng gave up (the failed write's)
    char message[96] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->error = errno;
    std::snprintf(failure->message, sizeof(failure->message), "%s", message);
    png_longjmp(png, 1);
}

// A picture written here has nothing worth a warning.
void OnPngWarning(png_structp, png_const_charp) {}

// The PNG into an open file; Failed when libpng gave up (a failed write).
// Alone in its function: nothing here lives across the longjmp, and Outcome
// changes only once libpng can no longer jump back (a local changed before
// the jump would be indeterminate after it).
Outcome WritePngTo(FILE* file, const RgbPicture& picture, const WriteCancelled& cancelled, PngFailure* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    Outcome outcome = Outcome::Failed;
    if (info != NULL && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)picture.width, (png_uint_32)picture.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        LONG y = 0;
        for (; y < picture.height && !(cancelled && cancelled()); ++y)
            png_write_row(png, &picture.rgb[(size_t)y * picture.width * 3]);
        if (y == picture.height) {
            png_write_end(png, NULL);
            outcome = Outcome::Written;
        } else {
            outcome = Outcome::Cancelled;
        }
    }
    png_destroy_write_struct(&png, &info);
    return outcome;
}

void Say(std::string* why, const std::string& text) {
    if (why != NULL) *why = text;
}

std::string Reason(const char* what, int error, const char* fallback) {
    return std::string(what) + ": " + (error != 0 ? std::strerror(error) : fallback);
}

// A picture written whole takes its name; any other is removed, with the
// reason said: Failed, what went wrong while writing.
bool Finish(const std::string& partial, const std::string& path, Outcome outcome, const std::string& failed,
            std::string* why) {
    if (outcome != Outcome::Written) {
        Say(why, outcome == Outcome::Cancelled ? std::string("interrupted") : failed);
        Complete(partial, path, false);
        return false;
    }
    if (!Complete(partial, path, true)) {
        Say(why, Reason("the file could not take its name", errno, "failed"));
        return false;
    }
    return true;
}

}  // namespace

bool WritePng(const std::string& path, const RgbPicture& picture, std::string* why, const WriteCancelled& cancelled) {
    if (picture.rgb.empty()) {
        Say(why, "no picture");
        return false;
    }
    const std::string partial = PartialName(path);
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == NULL) {
        Say(why, Reason("cannot create the file", errno, "failed"));
        return false;
    }
    PngFailure failure;
    errno = 0;
    Outcome outcome = WritePngTo(file, picture, cancelled, &failure);
    // The last buffered bytes reach the disk only now, and may not fit.
    const int closed = std::fclose(file);
    const int closeError = errno;
    if (outcome == Outcome::Written && closed != 0) {
        outcome = Outcome::Failed;
        failure.error = closeError;
        std::snprintf(failure.message, sizeof(failure.message), "%s", "the file did not close");
    }
    return Finish(partial, path, outcome, Reason("writing the PNG failed", failure.error, failure.message), why);
}

bool WritePgm(const std::string& path, const BYTE* samples, LONG width, LONG height, std::string* why,
              const WriteCancelled& cancelled) {
    const std::string partial = PartialName(path);
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == NULL) {
        Say(why, Reason("cannot create the file", errno, "failed"));
        return false;
    }
    Outcome outcome = Outcome::Written;
    int error = 0;
    if (std::fprintf(file, "P5\n%ld %ld\n255\n", (long)width, (long)height) < 0) {
        outcome = Outcome::Failed;
        error = errno;
    }
    for (LONG y = 0; y < height && outcome == Outcome::Written; ++y) {
        if (cancelled && cancelled()) {
            outcome = Outcome::Cancelled;
        } else if (std::fwrite(samples + (size_t)y * width, 1, (size_t)width, file) != (size_t)width) {
            outcome = Outcome::Failed;
            error = errno;
        }
    }
    if (std::fclose(file) != 0 && outcome == Outcome::Written) {
        outcome = Outcome::Failed;
        error = errno;
    }
    return Finish(partial, path, outcome, Reason("writing the PGM failed", error, "failed"), why);
}

}  // namespace capture
