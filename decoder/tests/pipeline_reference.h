// Per-pixel references of the decoder's picture steps, written from their
// definitions, and the small images and blocks the pipeline tests use.
// Only the demosaic comes from the library (its own tests cover it): every
// step after it is computed here.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <imaging/imaging.h>

#include "FramePipeline.h"
#include "PropertyBlock.h"

namespace decoder_test {

// An image with 1 or 3 bytes a pixel, rows back to back.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> px;

    Image() = default;
    Image(int w, int h, int ch) : width(w), height(h), channels(ch), px(size_t(w) * h * ch) {}
    uint8_t& at(int x, int y, int c = 0) { return px[(size_t(y) * width + x) * channels + c]; }
    uint8_t at(int x, int y, int c = 0) const { return px[(size_t(y) * width + x) * channels + c]; }
};

// A property block with chosen VideoProcAmp entries and mode word.
class BlockBuilder {
public:
    BlockBuilder() { std::memset(&block_, 0, sizeof(block_)); }
    BlockBuilder& Set(int id, int value, int flags = PROPERTY_FLAG_MANUAL) {
        block_.VideoProcAmp[id].Value = static_cast<SHORT>(value);
        block_.VideoProcAmp[id].Flags = static_cast<USHORT>(flags);
        return *this;
    }
    BlockBuilder& Mode(ULONG mode) {
        block_.VideoControlMode = mode;
        return *this;
    }
    const PropertyBlock& Get() const { return block_; }

private:
    PropertyBlock block_;
};

// The controls a test asks for, all manual; -1000 means "not set".
struct Controls {
    int brightness = -1000;
    int contrast = -1000;
    int hue = -1000;
    int saturation = -1000;
    int sharpness = -1000;
    int gamma = -1000;
    int colorEnable = -1000;
    ULONG mode = 0;

    PropertyBlock Block() const {
        BlockBuilder b;
        const int values[7] = {brightness, contrast, hue, saturation, sharpness, gamma, colorEnable};
        for (int id = 0; id < 7; ++id)
            if (values[id] != -1000) b.Set(id, values[id]);
        b.Mode(mode);
        return b.Get();
    }
    int Or(int v, int def) const { return v == -1000 ? def : v; }
};

inline Image RandomImage(int w, int h, int ch, uint32_t seed) {
    Image img(w, h, ch);
    std::mt19937 rng(seed);
    for (auto& v : img.px) v = static_cast<uint8_t>(rng());
    return img;
}

// BT.709 transfer function tables.
inline std::vector<uint8_t> GammaTable(bool forward) {
    std::vector<uint8_t> t(256);
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        double y;
        if (forward)
            y = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
        else
            y = x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45);
        t[v] = static_cast<uint8_t>(std::nearbyint(255.0 * y));
    }
    return t;
}

inline void ApplyTable(Image& img, const std::vector<uint8_t>& t) {
    for (auto& v : img.px) v = t[v];
}

inline uint8_t RoundFloatToByte(float f) {
    if (!(f <= 255.0f)) return 255;  // NaN too
    if (f < 0.0f) f = 0.0f;
    return static_cast<uint8_t>(std::nearbyint(f));
}

inline void ApplyMatrix(Image& img, const float* m) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float c0 = img.at(x, y, 0), c1 = img.at(x, y, 1), c2 = img.at(x, y, 2);
            for (int i = 0; i < 3; ++i) {
                const float left = m[4 * i + 3] + m[4 * i] * c0;
                const float right = m[4 * i + 2] * c2 + m[4 * i + 1] * c1;
                img.at(x, y, i) = RoundFloatToByte(left + right);
            }
        }
}

// 3 x 3 sharpening with divisor 32 over the interior; the ring is kept.
inline Image Sharpen(const Image& src, int v) {
    Image dst = src;
    for (int y = 1; y + 1 < src.height; ++y)
        for (int x = 1; x + 1 < src.width; ++x)
            for (int c = 0; c < src.channels; ++c) {
                int32_t s = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        s += (i == 0 && j == 0 ? 8 * v + 32 : -v) * src.at(x + i, y + j, c);
                int q = 0;
                if (s > 0) {
                    q = s / 32;
                    const int rem = s % 32;
                    if (rem > 16 || (rem == 16 && (q & 1))) ++q;
                    if (q > 255) q = 255;
                }
                dst.at(x, y, c) = static_cast<uint8_t>(q);
            }
    return dst;
}

// Grey with the library's two forms: the leading whole groups of four pixels
// floor each product to 1/256, the last width mod 4 pixels round the sum.
inline Image Grey(const Image& rgb) {
    Image g(rgb.width, rgb.height, 1);
    const int blocked = rgb.width & ~3;
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const int c0 = rgb.at(x, y, 0), c1 = rgb.at(x, y, 1), c2 = rgb.at(x, y, 2);
            int v;
            if (x < blocked)
                v = ((c0 * 9798 / 256) + (c1 * 19235 / 256) + (c2 * 3736 / 256) + 64) >> 7;
            else
                v = (c0 * 9798 + c1 * 19235 + c2 * 3736 + 16384) >> 15;
            g.at(x, y) = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    return g;
}

inline Image Mirrored(const Image& src, bool leftRight, bool topBottom) {
    Image dst(src.width, src.height, src.channels);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            for (int c = 0; c < src.channels; ++c)
                dst.at(x, y, c) = src.at(leftRight ? src.width - 1 - x : x, topBottom ? src.height - 1 - y : y, c);
    return dst;
}

// The monochrome brightness and contrast table through the points (0, a)
// and (255, b); the last level keeps its value.
inline std::vector<uint8_t> LinearTable(int32_t a, int32_t b) {
    std::vector<uint8_t> t(256);
    const double slope = static_cast<double>(b - a) / 255.0;
    const double offset = a + 0.5;
    for (int k = 0; k < 255; ++k) {
        int v = static_cast<int>(k * slope + offset);
        t[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    t[255] = 255;
    return t;
}

// The camera's raw frame: the Bayer or grey samples, rows `step` apart.
struct RawFrame {
    int width;
    int height;
    int step;
    std::vector<uint8_t> bytes;  // exactly step x (height - 1) + width

    RawFrame(const Image& samples, int rowStep)
        : width(samples.width), height(samples.height), step(rowStep),
          bytes(size_t(rowStep) * (samples.height - 1) + samples.width, 0x5A) {
        for (int y = 0; y < height; ++y) std::memcpy(&bytes[size_t(y) * step], &samples.px[size_t(y) * width], width);
    }
    Image Samples() const {
        Image img(width, height, 1);
        for (int y = 0; y < height; ++y) std::memcpy(&img.px[size_t(y) * width], &bytes[size_t(y) * step], width);
        return img;
    }
};

// The library's demosaic of a frame, the first step of the colour pipeline.
inline Image Demosaic(const RawFrame& frame) {
    Image rgb(frame.width, frame.height, 3);
    const ImageRegion roi{0, 0, frame.width, frame.height};
    const ImageSize size{frame.width, frame.height};
    if (DemosaicBayer(frame.bytes.data(), roi, size, frame.step, rgb.px.data(), 3 * frame.width, BayerRGGB, 0) != 0)
        rgb = Image();
    return rgb;
}

// The colour pipeline's picture from the steps' definitions.
inline Image ColourReference(const RawFrame& frame, const Controls& c, bool forceGrey) {
    Image img = Demosaic(frame);
    const int gamma = c.Or(c.gamma, 0);
    if (gamma == 1) ApplyTable(img, GammaTable(true));
    if (gamma == 2) ApplyTable(img, GammaTable(false));
    const int b = c.Or(c.brightness, 0), k = c.Or(c.contrast, 100), h = c.Or(c.hue, 0), s = c.Or(c.saturation, 100);
    if (b != 0 || k != 100 || h != 0 || s != 100) {
        CFramePipeline matrix;  // its matrix is checked against the check values
        matrix.BuildColorMatrix(b, k, h, s);
        ApplyMatrix(img, matrix.ColorMatrix());
    }
    if (c.Or(c.sharpness, 0) != 0) img = Sharpen(img, c.sharpness);
    if (forceGrey || c.Or(c.colorEnable, 1) != 1) img = Grey(img);
    return Mirrored(img, c.mode & 1, c.mode & 2);
}

inline Image MonoReference(const RawFrame& frame, const Controls& c) {
    Image img = frame.Samples();
    const int gamma = c.Or(c.gamma, 0);
    if (gamma == 1) ApplyTable(img, GammaTable(true));
    if (gamma == 2) ApplyTable(img, GammaTable(false));
    const int b = c.Or(c.brightness, 0), k = c.Or(c.contrast, 100);
    if (b != 0 || k != 100)
        ApplyTable(img, LinearTable(((0 - 128) * k + 256 * b + 12800) / 100, ((255 - 128) * k + 256 * b + 12800) / 100));
    if (c.Or(c.sharpness, 0) != 0) img = Sharpen(img, c.sharpness);
    return Mirrored(img, c.mode & 1, c.mode & 2);
}

}  // namespace decoder_test
