#include "bench_decoder_frame.h"

#include <cstring>
#include <random>
#include <vector>

#include <svtest/video_type.h>

#include "SorvineDec.h"
#include "camera_frame.h"

namespace decoder_bench {

namespace {

// A camera frame of random samples with its property block: every control
// at its default, or each one set in manual mode and the picture mirrored.
TestSample RandomFrame(const Case& c, LONG width, LONG height) {
    PropertyBlock block;
    memset(&block, 0, sizeof(block));
    if (c.everyControl) {
        // Gamma 1, brightness, contrast, hue, saturation, sharpness 2,
        // colour on; mirror.
        const int values[7] = {15, 130, 10, 120, 2, 1, 1};
        for (int id = 0; id < 7; ++id) {
            block.VideoProcAmp[id].Value = static_cast<SHORT>(values[id]);
            block.VideoProcAmp[id].Flags = PROPERTY_FLAG_MANUAL;
        }
        block.VideoControlMode = VIDEO_CONTROL_MIRROR;
    }
    std::vector<BYTE> image(size_t(width) * height);
    std::mt19937 rng(1);
    for (auto& v : image) v = static_cast<BYTE>(rng());
    return CameraSample(block, image.data(), image.size());
}

// A filter with its types set, transforming one camera frame per call, as
// the receive step calls it (no graph around it).
class TransformSource : public FrameSource {
public:
    TransformSource(const Case& c, LONG width, LONG height)
        : m_in(RandomFrame(c, width, height)), m_out(size_t((c.outputBits / 8 * width + 3) & ~3) * height) {
        HRESULT hr = S_OK;
        m_filter = static_cast<CSorvineDec*>(CSorvineDec::CreateInstance(NULL, &hr));
        m_filter->NonDelegatingAddRef();

        CMediaType input, output;
        MakeCameraType(&input, c.mono ? MEDIASUBTYPE_B1BW : MEDIASUBTYPE_B1BG, width, height);
        // A bottom-up output, as renderers usually ask for.
        MakeVideoType(&output, c.outputBits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24, width, height,
                      (WORD)c.outputBits);
        m_ok = m_filter->CheckInputType(&input) == S_OK && m_filter->CheckTransform(&input, &output) == S_OK &&
               m_filter->SetMediaType(PINDIR_INPUT, &input) == S_OK &&
               m_filter->SetMediaType(PINDIR_OUTPUT, &output) == S_OK;
    }
    ~TransformSource() override { m_filter->NonDelegatingRelease(); }

    bool Ok() const { return m_ok; }
    bool Decode() override { return m_filter->Transform(&m_in, &m_out) == S_OK; }
    int64_t OutputBytes() const override { return int64_t(m_out.Bytes().size()); }

private:
    CSorvineDec* m_filter = nullptr;
    TestSample m_in;
    TestSample m_out;
    bool m_ok = false;
};

}  // namespace

std::unique_ptr<FrameSource> MakeSource(const Case& c, int width, int height) {
    auto source = std::make_unique<TransformSource>(c, width, height);
    if (!source->Ok()) return nullptr;
    return source;
}

}  // namespace decoder_bench
