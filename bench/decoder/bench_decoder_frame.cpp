#include "bench_decoder_frame.h"

#include <cstring>
#include <random>
#include <vector>

#include "FramePipeline.h"

namespace decoder_bench {

namespace {

class PipelineSource : public FrameSource {
public:
    PipelineSource(const Case& c, int width, int height)
        : case_(c), width_(width), height_(height), rowBytes_((c.outputBits / 8 * width + 3) & ~3),
          input_(PROPERTY_BLOCK_SIZE + size_t(width) * height), output_(size_t(rowBytes_) * height) {
        std::mt19937 rng(1);
        for (auto& v : input_) v = static_cast<uint8_t>(rng());
        PropertyBlock block;
        std::memset(&block, 0, sizeof(block));
        if (c.everyControl) {
            const int values[7] = {15, 130, 10, 120, 2, 1, 1};
            for (int id = 0; id < 7; ++id) {
                block.VideoProcAmp[id].Value = static_cast<SHORT>(values[id]);
                block.VideoProcAmp[id].Flags = PROPERTY_FLAG_MANUAL;
            }
            block.VideoControlMode = VIDEO_CONTROL_MIRROR;
        }
        std::memcpy(input_.data(), &block, sizeof(block));
        ok_ = SUCCEEDED(pipeline_.AllocateWorkImages(width, height));
        const int output = c.outputBits == 32 ? 1 : 2;
        converter_ = CFramePipeline::ConverterTable[(c.mono ? 4 : 2) * 4 + output];
    }
    bool Ok() const { return ok_; }
    bool Decode() override {
        BYTE* image = input_.data() + PROPERTY_BLOCK_SIZE;
        // A bottom-up output, as renderers usually ask for.
        return (pipeline_.*converter_)(width_, height_, image, width_, image, output_.data(), -rowBytes_,
                                       output_.data(), reinterpret_cast<const PropertyBlock*>(input_.data())) ==
               CONVERTER_DELIVER;
    }
    int64_t OutputBytes() const override { return int64_t(output_.size()); }

private:
    Case case_;
    int width_;
    int height_;
    int rowBytes_;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    CFramePipeline pipeline_;
    CFramePipeline::Converter converter_ = nullptr;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> MakeSource(const Case& c, int width, int height) {
    InitProcessorDispatch();
    auto source = std::make_unique<PipelineSource>(c, width, height);
    if (!source->Ok()) return nullptr;
    return source;
}

}  // namespace decoder_bench
