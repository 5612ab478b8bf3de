// The camera's picture: a deterministic test scene, one 8-bit sample per
// pixel, top-down, rows back to back.
//
// Colour cameras see eight colour bars over a grey gradient through the
// "B1BG" mosaic (first row B G B G ..., second row G R G R ...); the
// monochrome camera sees a diagonal ramp. The scene moves two pixels to the
// left per frame, so every row of one frame differs from the next frame's, and
// the first twelve bytes of the first row carry a stamp: the frame index (LE),
// its complement, then the gain, exposure, red-gain and blue-gain register
// values the frame was made with. From the stamp a test can rebuild the whole
// frame and catch torn or mixed frames.
//
// Gain (sensor 0x00), exposure (0x10) and the red and blue gains (0x02, 0x01)
// scale the samples: out = min(255, base x G x (E + 1) x C / (32 x 68 x 128))
// with G = (16 + low nibble of the gain) doubled once per set bit of its high
// nibble, E the exposure and C the red or blue gain (128 for green and grey).
// At the power-on values (gain 0x10, exposure 0x43) a sample is its base value
// times C / 128.
#pragma once

#include <sim/sensor_model.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr ULONG kStampBytes = 12;

struct SceneParams {
    FrameSize size;
    bool monochrome = false;
    ULONG frameIndex = 0;
    UCHAR gain = 0x10;
    UCHAR exposure = 0x43;
    UCHAR redGain = 0x80;
    UCHAR blueGain = 0x80;
};

// The scene parameters that the sensor registers give.
SceneParams SceneFromRegisters(const RegisterFile& regs, FrameSize size, bool monochrome,
                               ULONG frameIndex);

// Writes any byte range of one frame, straight into the caller's buffer, so
// the camera never holds a whole frame: the rows are built once per frame
// (O(width)), then each range costs about what copying it would.
// Immutable once built; Write may run on any thread.
class SceneWriter {
public:
    explicit SceneWriter(const SceneParams& params);

    ULONG Bytes() const { return params_.size.Bytes(); }
    // Writes frame bytes [offset, offset + length) to out; the range must lie
    // inside the frame.
    void Write(ULONG offset, ULONG length, UCHAR* out) const;

private:
    void WriteRow(ULONG y, ULONG x, ULONG count, UCHAR* out) const;

    SceneParams params_;
    std::vector<UCHAR> rows_;     // colour: bars B G, bars G R, gradient B G, gradient G R
    std::vector<UCHAR> rampX_;    // monochrome: the horizontal ramp, scrolled
    std::array<UCHAR, 256> lut_{};  // monochrome: the scaling of a base value
    std::array<UCHAR, kStampBytes> stamp_{};
};

// Writes size.width x size.height samples to `out`.
void SynthesizeFrame(const SceneParams& params, UCHAR* out);

// The scaled value of a base sample for a channel gain (128 = unity).
UCHAR ScaleSample(UCHAR base, UCHAR gain, UCHAR exposure, UCHAR channelGain);

// The stamp of a frame; none when the index and its complement disagree.
std::optional<SceneParams> ReadStamp(const UCHAR* frame, FrameSize size, bool monochrome);

// True when the frame is exactly the frame its stamp describes; otherwise
// false, with the reason in `why` when given.
bool VerifyFrame(const UCHAR* frame, FrameSize size, bool monochrome, std::string* why = nullptr);

}  // namespace sim
