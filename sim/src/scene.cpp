#include <sim/scene.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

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

Lut MakeLut(UCHAR gain, UCHAR exposure, UCHAR channelGain) {
    Lut lut;
    for (int v = 0; v < 256; ++v)
        lut[v] = ScaleSample(static_cast<UCHAR>(v), gain, exposure, channelGain);
    return lut;
}

ULONG ScrollOf(const SceneParams& p) {
    const ULONG w = p.size.width;
    return static_cast<ULONG>((2ull * p.frameIndex) % w);  // even, so the mosaic phase holds
}

void WriteStamp(const SceneParams& p, UCHAR* row) {
    UCHAR stamp[kStampBytes];
    const ULONG inv = ~p.frameIndex;
    for (int i = 0; i < 4; ++i) {
        stamp[i] = static_cast<UCHAR>(p.frameIndex >> (8 * i));
        stamp[4 + i] = static_cast<UCHAR>(inv >> (8 * i));
    }
    stamp[8] = p.gain;
    stamp[9] = p.exposure;
    stamp[10] = p.redGain;
    stamp[11] = p.blueGain;
    std::memcpy(row, stamp, p.size.width < kStampBytes ? p.size.width : kStampBytes);
}

void SynthesizeColour(const SceneParams& p, UCHAR* out) {
    const ULONG w = p.size.width, h = p.size.height;
    const Lut lr = MakeLut(p.gain, p.exposure, p.redGain);
    const Lut lg = MakeLut(p.gain, p.exposure, 0x80);
    const Lut lb = MakeLut(p.gain, p.exposure, p.blueGain);
    const ULONG off = ScrollOf(p);
    // Four row patterns: bars and gradient, each in the B G and the G R phase.
    std::vector<UCHAR> rows(4 * static_cast<size_t>(w));
    UCHAR* barsBG = rows.data();
    UCHAR* barsGR = barsBG + w;
    UCHAR* gradBG = barsGR + w;
    UCHAR* gradGR = gradBG + w;
    for (ULONG x = 0; x < w; ++x) {
        const ULONG sx = (x + off) % w;
        const Rgb c = kBars[static_cast<size_t>(sx) * 8 / w];
        const auto grey = static_cast<UCHAR>(w > 1 ? sx * 255 / (w - 1) : 0);
        const bool even = (x & 1) == 0;
        barsBG[x] = even ? lb[c.b] : lg[c.g];
        barsGR[x] = even ? lg[c.g] : lr[c.r];
        gradBG[x] = even ? lb[grey] : lg[grey];
        gradGR[x] = even ? lg[grey] : lr[grey];
    }
    const ULONG barRows = h - h / 4;
    for (ULONG y = 0; y < h; ++y) {
        const bool evenRow = (y & 1) == 0;
        const UCHAR* src = y < barRows ? (evenRow ? barsBG : barsGR) : (evenRow ? gradBG : gradGR);
        std::memcpy(out + static_cast<size_t>(y) * w, src, w);
    }
}

void SynthesizeGrey(const SceneParams& p, UCHAR* out) {
    const ULONG w = p.size.width, h = p.size.height;
    const Lut lut = MakeLut(p.gain, p.exposure, 0x80);
    const ULONG off = ScrollOf(p);
    std::vector<unsigned> rampX(w);
    for (ULONG x = 0; x < w; ++x) rampX[x] = w > 1 ? ((x + off) % w) * 255 / (w - 1) : 0;
    for (ULONG y = 0; y < h; ++y) {
        const unsigned ry = h > 1 ? y * 255 / (h - 1) : 0;
        UCHAR* row = out + static_cast<size_t>(y) * w;
        for (ULONG x = 0; x < w; ++x) row[x] = lut[(rampX[x] + ry) >> 1];
    }
}

}  // namespace

UCHAR ScaleSample(UCHAR base, UCHAR gain, UCHAR exposure, UCHAR channelGain) {
    const ULONGLONG g = static_cast<ULONGLONG>(16 + (gain & 0x0F)) << std::popcount(static_cast<unsigned>(gain >> 4));
    const ULONGLONG v = base * g * (exposure + 1ull) * channelGain / (32ull * 68 * 128);
    return static_cast<UCHAR>(v > 255 ? 255 : v);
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
    if (params.size.width == 0 || params.size.height == 0) return;
    if (params.monochrome)
        SynthesizeGrey(params, out);
    else
        SynthesizeColour(params, out);
    WriteStamp(params, out);
}

std::optional<SceneParams> ReadStamp(const UCHAR* frame, FrameSize size, bool monochrome) {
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
    for (size_t i = 0; i < expected.size(); ++i) {
        if (frame[i] != expected[i]) {
            if (why)
                *why = "frame " + std::to_string(p->frameIndex) + " differs at row " +
                       std::to_string(i / size.width) + ", column " + std::to_string(i % size.width);
            return false;
        }
    }
    return true;
}

}  // namespace sim
