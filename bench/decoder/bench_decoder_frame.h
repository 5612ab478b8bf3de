// One camera frame ready to be decoded again and again.
#pragma once

#include <cstdint>
#include <memory>

namespace decoder_bench {

struct Case {
    const char* name;
    bool mono;
    bool everyControl;  // gamma 1, brightness, contrast, hue, saturation, sharpness 2, mirror
    int outputBits;     // 24 or 32
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Decodes the frame once into the output; false when it was not delivered.
    virtual bool Decode() = 0;
    virtual int64_t OutputBytes() const = 0;
};

// Null when the decoder refuses the format.
std::unique_ptr<FrameSource> MakeSource(const Case& c, int width, int height);

}  // namespace decoder_bench
