// The Linux side of the decoder check: writes every test frame (block and
// Bayer image) and the Linux decoder's output for it in each of the four
// layouts, computed by the Linux build's converters with the row layout that
// the filter's Transform gives them. The Windows side plays the same frames
// through Wine's graph and compares.
//
// usage: sv-decoder-expected <folder>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "decoder_cases.h"
#include "pipeline_reference.h"

using namespace decoder_check;

namespace {

// Input index of each of kInputs in the decoder's converter table.
const int kInputIndex[] = {2, 4};

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

PropertyBlock BlockOf(const ControlCase& c) {
    decoder_test::Controls controls;
    controls.brightness = c.brightness;
    controls.contrast = c.contrast;
    controls.hue = c.hue;
    controls.saturation = c.saturation;
    controls.sharpness = c.sharpness;
    controls.gamma = c.gamma;
    controls.colorEnable = c.colorEnable;
    controls.mode = c.mode;
    return controls.Block();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sv-decoder-expected <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    InitProcessorDispatch();
    int files = 0;
    for (const Pass& pass : kPasses) {
        const int w = pass.width, h = pass.height;
        // The camera's image is top-down whatever the sign of biHeight, its
        // rows as long as the format's row size.
        const int inStep = RowBytes(w, 8);
        for (int input = 0; input < 2; ++input) {
            CFramePipeline pipeline;
            if (FAILED(pipeline.AllocateWorkImages(w, h))) {
                std::fprintf(stderr, "no work images for %dx%d\n", w, h);
                return 1;
            }
            for (int c = 0; c < kCaseCount; ++c) {
                const decoder_test::Image picture =
                    decoder_test::RandomImage(w, h, 1, 1000u * input + 31u * c + w);
                std::vector<uint8_t> raw(PROPERTY_BLOCK_SIZE + size_t(inStep) * h, 0);
                const PropertyBlock block = BlockOf(kCases[c]);
                std::memcpy(raw.data(), &block, sizeof(block));
                for (int y = 0; y < h; ++y)
                    std::memcpy(&raw[PROPERTY_BLOCK_SIZE + size_t(y) * inStep], &picture.px[size_t(y) * w], w);
                char name[160];
                FrameFileName(name, sizeof(name), pass, kInputs[input], c);
                if (!WriteFile(folder + "/" + name, raw)) return 1;
                ++files;

                for (int output = 0; output < 4; ++output) {
                    const int outRow = RowBytes(w, kOutputBits[output]);
                    // A positive biHeight is a bottom-up output: its first
                    // shown row is the last in memory.
                    const LONG outStep = pass.topDown ? outRow : -outRow;
                    const LONG outStart = pass.topDown ? 0 : outRow * (h - 1);
                    // Run twice over differently filled buffers: a byte
                    // that comes out different is one the converter leaves
                    // as the buffer held it (row padding, the fourth byte
                    // of a colour pixel), which no output defines.
                    std::vector<uint8_t> outs[2];
                    for (int fill = 0; fill < 2; ++fill) {
                        std::vector<uint8_t> sample = raw;  // the monochrome pipeline works in its input
                        outs[fill].assign(size_t(outRow) * h, fill ? 0xFF : 0x00);
                        BYTE* out = outs[fill].data();
                        const CFramePipeline::Converter convert =
                            CFramePipeline::ConverterTable[kInputIndex[input] * 4 + output];
                        BYTE* image = sample.data() + PROPERTY_BLOCK_SIZE;
                        const LONG result =
                            (pipeline.*convert)(w, h, image, inStep, image, out, outStep, out + outStart,
                                                reinterpret_cast<const PropertyBlock*>(sample.data()));
                        if (result != CONVERTER_DELIVER) {
                            std::fprintf(stderr, "%s: the Linux converter dropped the frame\n", name);
                            return 1;
                        }
                    }
                    // The file: the output, then a byte for each saying
                    // whether it is defined.
                    std::vector<uint8_t> file = outs[0];
                    for (size_t i = 0; i < outs[0].size(); ++i) file.push_back(outs[0][i] == outs[1][i]);
                    ExpectedFileName(name, sizeof(name), pass, kInputs[input], c, output);
                    if (!WriteFile(folder + "/" + name, file)) return 1;
                    ++files;
                }
            }
        }
    }
    std::printf("%d files of frames and expected output in %s\n", files, folder.c_str());
    return 0;
}
