/*
 * Synthesises the test picture the camera streams and checks received frames against it.
 * SceneWriter precomputes one frame's rows from SceneParams (size, frame index, gain, exposure,
 * colour gains), then Write fills any byte range of the frame, so a frame can be produced
 * piecewise across reads. Row 0 begins with a stamp of the index and register values; ReadStamp
 * recovers the parameters and VerifyFrame regenerates the frame from them and compares every byte.
 */
#include <sim/scene.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace sim {

namespace {

struct Rgb {
    UCHAR r, g, b;
};

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Rgb, 8> kBars = {{
    {200, 200, 200}, {200, 200, 16}, {16, 200, 200}, {16, 200, 16},
    {200, 16, 200},  {200, 16, 16},  {16, 16, 200},  {16, 16, 16},
}};

using Lut = std::array<UCHAR, 256>;

// Precomputing all 256 outputs turns per-pixel scaling into one lookup.
Lut MakeLut(UCHAR gain, UCHAR exposure, UCHAR channelGain) {
    Lut lut;
    for (int v = 0; v < 256; ++v)
        lut[v] = ScaleSample(static_cast<UCHAR>(v), gain, exposure, channelGain);
    return lut;
}

}  // namespace

// The low gain nibble gives 16 to 31 and each set bit of the high nibble doubles it. At gain 0x10,
// exposure 0x43 and channel gain 0x80 the factor is 32·68·128, equal to the divisor, so samples
// pass unchanged; results above 255 clip.
UCHAR ScaleSample(UCHAR base, UCHAR gain, UCHAR exposure, UCHAR channelGain) {
    const ULONGLONG g = static_cast<ULONGLONG>(16 + (gain & 0x0F)) << std::popcount(static_cast<unsigned>(gain >> 4));
    const ULONGLONG v = base * g * (exposure + 1ull) * channelGain / (32ull * 68 * 128);
    return static_cast<UCHAR>(v > 255 ? 255 : v);
}

SceneWriter::SceneWriter(const SceneParams& params) : params_(params) {
    const ULONG w = params.size.width;
    // The scene moves two pixels per frame: an even shift keeps the mosaic phase.
    const ULONG off = w ? static_cast<ULONG>((2ull * params.frameIndex) % w) : 0;
    if (params.monochrome) {
        lut_ = MakeLut(params.gain, params.exposure, 0x80);
        rampX_.resize(w);
        for (ULONG x = 0; x < w; ++x)
            rampX_[x] = static_cast<UCHAR>(w > 1 ? ((x + off) % w) * 255 / (w - 1) : 0);
    } else {
        const Lut lr = MakeLut(params.gain, params.exposure, params.redGain);
        const Lut lg = MakeLut(params.gain, params.exposure, 0x80);
        const Lut lb = MakeLut(params.gain, params.exposure, params.blueGain);
        // Four precomputed rows: bars for even rows (blue at even columns, green at odd), bars for
        // odd rows (green, red), and the same pair for the grey gradient.
        rows_.resize(4 * static_cast<size_t>(w));
        UCHAR* barsBG = rows_.data();
        UCHAR* barsGR = barsBG + w;
        UCHAR* gradBG = barsGR + w;
        UCHAR* gradGR = gradBG + w;
        for (ULONG x = 0; x < w; ++x) {
            const ULONG sx = (x + off) % w;
            // The shifted column picks one of eight equal bars: with width 640, columns 0 to 79
            // are bar 0.
            const Rgb c = kBars[static_cast<size_t>(sx) * 8 / w];
            const auto grey = static_cast<UCHAR>(w > 1 ? sx * 255 / (w - 1) : 0);
            const bool even = (x & 1) == 0;
            barsBG[x] = even ? lb[c.b] : lg[c.g];
            barsGR[x] = even ? lg[c.g] : lr[c.r];
            gradBG[x] = even ? lb[grey] : lg[grey];
            gradGR[x] = even ? lg[grey] : lr[grey];
        }
    }
    // Bytes 0 to 3 hold the index little-endian and 4 to 7 its complement, which lets ReadStamp
    // reject rows that carry no stamp; bytes 8 to 11 hold the register values.
    const ULONG index = params.frameIndex, inv = ~params.frameIndex;
    for (int i = 0; i < 4; ++i) {
        stamp_[i] = static_cast<UCHAR>(index >> (8 * i));
        stamp_[4 + i] = static_cast<UCHAR>(inv >> (8 * i));
    }
    stamp_[8] = params.gain;
    stamp_[9] = params.exposure;
    stamp_[10] = params.redGain;
    stamp_[11] = params.blueGain;
}

void SceneWriter::WriteRow(ULONG y, ULONG x, ULONG count, UCHAR* out) const {
    const ULONG w = params_.size.width, h = params_.size.height;
    if (params_.monochrome) {
        const unsigned ry = h > 1 ? y * 255 / (h - 1) : 0;
        // Averaging the horizontal ramp with a vertical one makes each monochrome row differ.
        for (ULONG i = 0; i < count; ++i) out[i] = lut_[(rampX_[x + i] + ry) >> 1];
    } else {
        // Bars over the top three quarters, the gradient below.
        const size_t pattern = (y < h - h / 4 ? 0 : 2) + (y & 1);
        std::memcpy(out, rows_.data() + pattern * w + x, count);
    }
    // A write that starts inside the stamp gets only its remaining bytes, so piecewise writes give
    // the same row 0 as a whole one.
    if (y == 0 && x < kStampBytes) {
        std::memcpy(out, stamp_.data() + x, std::min(count, kStampBytes - x));
    }
}

void SceneWriter::Write(ULONG offset, ULONG length, UCHAR* out) const {
    const ULONG w = params_.size.width;
    // A zero width writes nothing, which also keeps the divisions below from dividing by zero.
    if (w == 0) return;
    while (length > 0) {
        // The range is split at row ends: with width 640, offset 1000 and length 500 give row 1
        // from column 360 for 280 bytes, then row 2 from column 0 for 220.
        const ULONG y = offset / w, x = offset % w;
        const ULONG n = std::min(length, w - x);
        WriteRow(y, x, n, out);
        out += n;
        offset += n;
        length -= n;
    }
}

SceneParams SceneFromRegisters(const RegisterFile& regs, FrameSize size, bool monochrome,
                               ULONG frameIndex) {
    SceneParams p;
    p.size = size;
    p.monochrome = monochrome;
    p.frameIndex = frameIndex;
    p.gain = regs.Sensor(kSensorGain);
    p.exposure = regs.Sensor(kSensorExposure);
    p.redGain = regs.Sensor(kSensorRedGain);
    p.blueGain = regs.Sensor(kSensorBlueGain);
    return p;
}

void SynthesizeFrame(const SceneParams& params, UCHAR* out) {
    const SceneWriter writer(params);
    writer.Write(0, writer.Bytes(), out);
}

std::optional<SceneParams> ReadStamp(const UCHAR* frame, FrameSize size, bool monochrome) {
    // Row 0 must hold the whole stamp.
    if (size.width < kStampBytes || size.height == 0) return std::nullopt;
    ULONG index = 0, inv = 0;
    for (int i = 0; i < 4; ++i) {
        index |= static_cast<ULONG>(frame[i]) << (8 * i);
        inv |= static_cast<ULONG>(frame[4 + i]) << (8 * i);
    }
    if (index != ~inv) return std::nullopt;
    SceneParams p;
    p.size = size;
    p.monochrome = monochrome;
    p.frameIndex = index;
    p.gain = frame[8];
    p.exposure = frame[9];
    p.redGain = frame[10];
    p.blueGain = frame[11];
    return p;
}

bool VerifyFrame(const UCHAR* frame, FrameSize size, bool monochrome, std::string* why) {
    const std::optional<SceneParams> p = ReadStamp(frame, size, monochrome);
    if (!p) {
        if (why) *why = "no valid stamp in the first row";
        return false;
    }
    std::vector<UCHAR> expected(size.Bytes());
    SynthesizeFrame(*p, expected.data());
    // The first differing byte is turned into a row and column for the message.
    const auto at = std::mismatch(expected.begin(), expected.end(), frame).first;
    if (at == expected.end()) return true;
    if (why) {
        const size_t i = static_cast<size_t>(at - expected.begin());
        *why = "frame " + std::to_string(p->frameIndex) + " differs at row " + std::to_string(i / size.width) +
               ", column " + std::to_string(i % size.width);
    }
    return false;
}

}  // namespace sim
