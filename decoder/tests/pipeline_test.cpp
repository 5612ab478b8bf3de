// The frame pipelines and converters against per-pixel references: every
// output layout, bottom-up and top-down, for each set of picture controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FramePipeline.h"
#include "pipeline_reference.h"

using namespace decoder_test;

namespace {

// Column order of the converter table: an output's index here is added to inputIndex * 4 to pick
// its converter, and index 3, the 8-bit layout, is the one the colour tests expect to come out
// grey.
const char* const kOutputNames[4] = {"ARGB32", "RGB32", "RGB24", "RGB8"};
// PixelBytes divides these by eight, so RGB24 checks three bytes a pixel and RGB8 only one.
const int kOutputBits[4] = {32, 32, 24, 8};
// Every output buffer starts filled with this byte, so row padding the converter must not touch,
// and the fourth byte a colour result leaves alone, can be checked against it.
const uint8_t kPoison = 0xA5;
// Row 2 of the converter table, entries 8 to 11.
const int kInputB1BG = 2;
// Row 4 of the converter table, entries 16 to 19.
const int kInputB1BW = 4;

struct FrameSize {
    int width;
    int height;
};
// 37 wide is not a multiple of four, so Grey's tail path runs for pixel 36 and every layout has
// row padding; 4 x 3 is one whole group with a single interior pixel; 2 x 2 has no interior at
// all, so Sharpen changes nothing.
const FrameSize kSizes[] = {{37, 23}, {4, 3}, {2, 2}};

// One output buffer as the filter's layout gives it: rows of the format's
// row size, the step negative for a bottom-up format.
struct Output {
    // Index into kOutputNames and kOutputBits, and the column of the converter table.
    int index;
    bool bottomUp;
    int width;
    int height;
    // Row size rounded up to a multiple of four: RGB24 at width 37 gives 111 + 3 = 114, masked to
    // 112, leaving one padding byte a row.
    int rowBytes;
    std::vector<uint8_t> bytes;

    // The whole buffer, padding included, starts as kPoison.
    Output(int outputIndex, bool isBottomUp, int w, int h)
        : index(outputIndex), bottomUp(isBottomUp), width(w), height(h),
          rowBytes((kOutputBits[outputIndex] / 8 * w + 3) & ~3), bytes(size_t(rowBytes) * h, kPoison) {}
    // The sign of the step is how the converter is told the direction; the buffer pointer passed
    // with it is always the start of the vector.
    LONG Step() const { return bottomUp ? -rowBytes : rowBytes; }
    int PixelBytes() const { return kOutputBits[index] / 8; }
    // The pixel shown at (x, y): a bottom-up buffer shows its last row first.
    const uint8_t* Shown(int x, int y) const {
        // With height 23, shown row 0 is stored in row 22.
        const int row = bottomUp ? height - 1 - y : y;
        return &bytes[size_t(row) * rowBytes + size_t(x) * PixelBytes()];
    }
};

// The picture as it should be shown, with each pixel checked in the output's
// layout; a colour result leaves the fourth byte as the buffer held it.
void ExpectShown(const Output& out, const Image& expected) {
    // ASSERT in a void helper returns from it, so no pixel is read from a buffer of the wrong
    // size.
    ASSERT_EQ(expected.width, out.width);
    ASSERT_EQ(expected.height, out.height);
    // A one-channel reference is compared with the same value in all three colour bytes and in the
    // fourth byte too; a colour reference wants kPoison there.
    const bool grey = expected.channels == 1;
    int mismatches = 0;
    // Reporting stops after five mismatching pixels, and the break makes each pixel count once
    // however many of its bytes differ.
    for (int y = 0; y < out.height && mismatches < 5; ++y)
        for (int x = 0; x < out.width && mismatches < 5; ++x) {
            const uint8_t* p = out.Shown(x, y);
            uint8_t want[4];
            for (int c = 0; c < 3; ++c) want[c] = expected.at(x, y, grey ? 0 : c);
            want[3] = grey ? expected.at(x, y) : kPoison;
            for (int b = 0; b < out.PixelBytes(); ++b)
                if (p[b] != want[b]) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") byte " << b << ": " << int(p[b]) << ", want "
                                  << int(want[b]);
                    ++mismatches;
                    break;
                }
        }
    // Bytes after width x PixelBytes in each row must still be kPoison.
    for (int y = 0; y < out.height; ++y)
        for (int b = out.width * out.PixelBytes(); b < out.rowBytes; ++b)
            ASSERT_EQ(out.bytes[size_t(y) * out.rowBytes + b], kPoison) << "row padding written, row " << y;
}

// Looks up the converter for this input and output and calls it through the pipeline object; the
// frame's bytes fill both input pointer arguments and the output's bytes both output arguments.
LONG RunConverter(CFramePipeline& pipeline, int inputIndex, RawFrame& frame, Output& out,
                  const PropertyBlock& block) {
    const CFramePipeline::Converter converter = CFramePipeline::ConverterTable[inputIndex * 4 + out.index];
    EXPECT_NE(converter, nullptr);
    return (pipeline.*converter)(frame.width, frame.height, frame.bytes.data(), frame.step, frame.bytes.data(),
                                 out.bytes.data(), out.Step(), out.bytes.data(), &block);
}

// One named set of controls; the name becomes the gtest parameter name, so it may hold only
// letters and digits.
struct PipelineCase {
    const char* name;
    Controls controls;
};

// Builds Controls from a captureless lambda, which converts to this function pointer, keeping the
// case tables single expressions.
Controls With(void (*set)(Controls&)) {
    Controls c;
    set(c);
    return c;
}

// The reference applies a gamma table only for values 1 and 2, so gamma 3 must give the Defaults
// picture.
const PipelineCase kColourCases[] = {
    {"Defaults", Controls{}},
    {"GammaForward", With([](Controls& c) { c.gamma = 1; })},
    {"GammaInverse", With([](Controls& c) { c.gamma = 2; })},
    {"GammaThreeDoesNothing", With([](Controls& c) { c.gamma = 3; })},
    {"Brightness50", With([](Controls& c) { c.brightness = 50; })},
    {"Contrast150", With([](Controls& c) { c.contrast = 150; })},
    {"Hue90", With([](Controls& c) { c.hue = 90; })},
    {"Saturation0", With([](Controls& c) { c.saturation = 0; })},
    {"AllFourColourControls", With([](Controls& c) { c.brightness = -40; c.contrast = 80; c.hue = -30; c.saturation = 160; })},
    {"Sharpness2", With([](Controls& c) { c.sharpness = 2; })},
    {"SharpnessMinus1Blurs", With([](Controls& c) { c.sharpness = -1; })},
    {"ColourOff", With([](Controls& c) { c.colorEnable = 0; })},
    {"ColourOffSharpened", With([](Controls& c) { c.colorEnable = 0; c.sharpness = 3; })},
    {"Mirror", With([](Controls& c) { c.mode = 1; })},
    {"Flip", With([](Controls& c) { c.mode = 2; })},
    {"MirrorAndFlip", With([](Controls& c) { c.mode = 3; })},
    {"EveryControl", With([](Controls& c) { c.gamma = 1; c.brightness = 20; c.contrast = 120; c.hue = 15; c.saturation = 130; c.sharpness = 2; c.mode = 1; })},
    {"EveryControlGrey", With([](Controls& c) { c.gamma = 2; c.brightness = -10; c.contrast = 90; c.hue = 45; c.saturation = 50; c.sharpness = 1; c.colorEnable = 0; c.mode = 3; })},
};

// Only gamma, brightness, contrast, sharpness and mode, the controls MonoReference reads.
const PipelineCase kMonoCases[] = {
    {"Defaults", Controls{}},
    {"GammaForward", With([](Controls& c) { c.gamma = 1; })},
    {"GammaInverse", With([](Controls& c) { c.gamma = 2; })},
    {"GammaThreeDoesNothing", With([](Controls& c) { c.gamma = 3; })},
    {"Contrast101", With([](Controls& c) { c.contrast = 101; })},
    {"Contrast200", With([](Controls& c) { c.contrast = 200; })},
    {"BrightnessMinus30", With([](Controls& c) { c.brightness = -30; })},
    {"Brightness40Contrast70", With([](Controls& c) { c.brightness = 40; c.contrast = 70; })},
    {"Sharpness2", With([](Controls& c) { c.sharpness = 2; })},
    {"Mirror", With([](Controls& c) { c.mode = 1; })},
    {"Flip", With([](Controls& c) { c.mode = 2; })},
    {"MirrorAndFlip", With([](Controls& c) { c.mode = 3; })},
    {"EveryControl", With([](Controls& c) { c.gamma = 1; c.brightness = 15; c.contrast = 130; c.sharpness = 2; c.mode = 3; })},
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<PipelineCase>& info) { return info.param.name; }

// Row steps of the raw frame: rows back to back, and with a gap.
int InputStep(int width, int variant) { return variant == 0 ? width : width + 5; }

class ColourPipeline : public testing::TestWithParam<PipelineCase> {};

// One pipeline serves all eight layout and direction runs for a size, so a run must not depend on
// what an earlier run left in its work images.
TEST_P(ColourPipeline, WritesEveryLayoutInBothDirectionsAsTheStepsDefine) {
    const Controls& c = GetParam().controls;
    const PropertyBlock block = c.Block();
    for (const FrameSize& size : kSizes)
        for (int stepVariant = 0; stepVariant < 2; ++stepVariant) {
            // Seeds depend only on the size, so failures repeat: 37 x 23 uses seed 282.
            const RawFrame original(RandomImage(size.width, size.height, 1, 7u * size.width + size.height),
                                    InputStep(size.width, stepVariant));
            CFramePipeline pipeline;
            ASSERT_EQ(pipeline.AllocateWorkImages(size.width, size.height), S_OK);
            for (int output = 0; output < 4; ++output)
                for (bool bottomUp : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " step "
                                                    << InputStep(size.width, stepVariant) << " "
                                                    << kOutputNames[output] << (bottomUp ? " bottom-up" : " top-down"));
                    // A fresh copy each run, so the input check below compares against bytes no
                    // run has touched.
                    RawFrame frame = original;
                    Output out(output, bottomUp, size.width, size.height);
                    ASSERT_EQ(RunConverter(pipeline, kInputB1BG, frame, out, block), CONVERTER_DELIVER);
                    // The 8-bit layout forces the grey step in the reference.
                    ExpectShown(out, ColourReference(original, c, output == 3));
                    // The whole byte vector is compared, so the 0x5A gap bytes must survive as
                    // well.
                    EXPECT_EQ(frame.bytes, original.bytes) << "the colour pipeline changed its input";
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Controls, ColourPipeline, testing::ValuesIn(kColourCases), CaseName);

class MonoPipeline : public testing::TestWithParam<PipelineCase> {};

// Unlike the colour test, only the gaps of the input are checked, since the mono pipeline may
// overwrite the image in it.
TEST_P(MonoPipeline, WritesEveryLayoutInBothDirectionsAsTheStepsDefine) {
    const Controls& c = GetParam().controls;
    const PropertyBlock block = c.Block();
    for (const FrameSize& size : kSizes)
        for (int stepVariant = 0; stepVariant < 2; ++stepVariant) {
            const RawFrame original(RandomImage(size.width, size.height, 1, 11u * size.width + size.height),
                                    InputStep(size.width, stepVariant));
            CFramePipeline pipeline;
            ASSERT_EQ(pipeline.AllocateWorkImages(size.width, size.height), S_OK);
            for (int output = 0; output < 4; ++output)
                for (bool bottomUp : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " step "
                                                    << InputStep(size.width, stepVariant) << " "
                                                    << kOutputNames[output] << (bottomUp ? " bottom-up" : " top-down"));
                    RawFrame frame = original;  // the pipeline works in its input
                    Output out(output, bottomUp, size.width, size.height);
                    ASSERT_EQ(RunConverter(pipeline, kInputB1BW, frame, out, block), CONVERTER_DELIVER);
                    // The reference is computed from the untouched original, not from the frame
                    // the run worked in.
                    ExpectShown(out, MonoReference(original, c));
                    // The gaps between input rows are not part of the image.
                    for (int y = 0; y + 1 < frame.height; ++y)
                        for (int x = frame.width; x < frame.step; ++x)
                            ASSERT_EQ(frame.bytes[size_t(y) * frame.step + x], 0x5A);
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Controls, MonoPipeline, testing::ValuesIn(kMonoCases), CaseName);

// The pipelines on their own: the image at the place they return is the
// whole result, mirror and flip included, laid out as the writers copy it
// (top-down in memory, so a bottom-up output's picture is stored upside
// down).
void ExpectResult(const BYTE* result, int32_t step, const Image& shown, bool bottomUp) {
    // The place a pipeline returns must map to an image; a null here ends the check.
    ASSERT_NE(result, nullptr);
    // Bottom-up outputs are stored upside down, so the expected rows are the shown picture flipped
    // top to bottom.
    const Image expected = Mirrored(shown, false, bottomUp);
    // Only width x channels bytes a row are compared; anything past them in the work image's step
    // is ignored.
    const size_t rowBytes = size_t(expected.width) * expected.channels;
    for (int y = 0; y < expected.height; ++y)
        ASSERT_EQ(0, std::memcmp(result + ptrdiff_t(y) * step, &expected.px[y * rowBytes], rowBytes))
            << "row " << y;
}

// Every colour case, size and grey setting in both directions, with gaps of five bytes between
// input rows.
TEST(PipelineResult, ColourPipelineReturnsThePictureInItsPlace) {
    for (const PipelineCase& pc : kColourCases)
        for (const FrameSize& size : kSizes)
            for (bool forceGrey : {false, true})
                for (bool bottomUp : {false, true}) {
                    SCOPED_TRACE(testing::Message() << pc.name << " " << size.width << "x" << size.height
                                                    << (forceGrey ? " grey" : "")
                                                    << (bottomUp ? " bottom-up" : " top-down"));
                    const PropertyBlock block = pc.controls.Block();
                    const RawFrame frame(RandomImage(size.width, size.height, 1, 5u * size.width + size.height),
                                         InputStep(size.width, 1));
                    CFramePipeline pipeline;
                    ASSERT_EQ(pipeline.AllocateWorkImages(size.width, size.height), S_OK);
                    // A tight three-byte row; only its sign changes between the two directions.
                    const LONG outStep = bottomUp ? -3 * size.width : 3 * size.width;
                    const LONG place = pipeline.ProcessColorFrame(frame.bytes.data(), frame.step, outStep, &block,
                                                                  forceGrey ? TRUE : FALSE);
                    int32_t step = 0;
                    // The returned place names a work image, and WorkImage supplies its start and
                    // row step.
                    const BYTE* result = pipeline.WorkImage(place, &step);
                    ExpectResult(result, step, ColourReference(frame, pc.controls, forceGrey), bottomUp);
                }
}

// Mono runs may leave the result in the input frame itself, so the frame is a copy and the
// reference uses the original.
TEST(PipelineResult, MonoPipelineReturnsThePictureInItsPlace) {
    for (const PipelineCase& pc : kMonoCases)
        for (const FrameSize& size : kSizes)
            for (bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << pc.name << " " << size.width << "x" << size.height
                                                << (bottomUp ? " bottom-up" : " top-down"));
                const PropertyBlock block = pc.controls.Block();
                const RawFrame original(RandomImage(size.width, size.height, 1, 13u * size.width + size.height),
                                        InputStep(size.width, 1));
                RawFrame frame = original;  // worked in place
                CFramePipeline pipeline;
                ASSERT_EQ(pipeline.AllocateWorkImages(size.width, size.height), S_OK);
                // One byte a pixel, signed by direction as for colour.
                const LONG outStep = bottomUp ? -size.width : size.width;
                const LONG place = pipeline.ProcessMonoFrame(frame.bytes.data(), frame.step, outStep, &block);
                // Preset to the frame's step for the case where the result stays in the input;
                // otherwise WorkImage overwrites it.
                int32_t step = frame.step;
                // PlaceInput means the result is in the frame bytes the pipeline was given.
                const BYTE* result = place == PlaceInput ? frame.bytes.data() : pipeline.WorkImage(place, &step);
                ExpectResult(result, step, MonoReference(original, pc.controls), bottomUp);
            }
}

// A frame whose every cell carries the same three samples, so the demosaic
// gives that pixel everywhere.
RawFrame UniformBayer(int w, int h, uint8_t c0, uint8_t c1, uint8_t c2) {
    // The same cell layout as the B1BG mosaic: c0 on even rows and even columns, c1 beside and
    // below it, c2 on odd rows and odd columns.
    Image samples(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples.at(x, y) = (y % 2 == 0) ? (x % 2 == 0 ? c0 : c1) : (x % 2 == 0 ? c1 : c2);
    return RawFrame(samples, w);
}

// The brightness-50 check values add 128 to each channel with gains of almost exactly one: 100
// gives 228, and for (200, 40, 10) the 328 clamps to 255 while 40 and 10 become 168 and 138.
TEST(ColourPipelineValues, Brightness50LiftsEveryChannelBy128) {
    struct {
        uint8_t in[3];
        uint8_t out[3];
    } const cases[] = {{{100, 100, 100}, {228, 228, 228}}, {{200, 40, 10}, {255, 168, 138}}};
    for (const auto& tc : cases) {
        RawFrame frame = UniformBayer(8, 6, tc.in[0], tc.in[1], tc.in[2]);
        CFramePipeline pipeline;
        ASSERT_EQ(pipeline.AllocateWorkImages(8, 6), S_OK);
        // RGB24 top-down; pixel (3, 3) is well inside the 8 x 6 frame.
        Output out(2, false, 8, 6);
        const PropertyBlock block = BlockBuilder().Set(ProcAmpBrightness, 50).Get();
        ASSERT_EQ(RunConverter(pipeline, kInputB1BG, frame, out, block), CONVERTER_DELIVER);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.Shown(3, 3)[c], tc.out[c]) << "channel " << c;
    }
}

// With saturation 0 every matrix row is (0.299, 0.587, 0.114), so the three output channels of a
// pixel are the same sum.
TEST(ColourPipelineValues, SaturationZeroGivesThreeEqualChannels) {
    RawFrame frame(RandomImage(33, 17, 1, 5), 33);
    CFramePipeline pipeline;
    ASSERT_EQ(pipeline.AllocateWorkImages(33, 17), S_OK);
    Output out(2, true, 33, 17);
    const PropertyBlock block = BlockBuilder().Set(ProcAmpSaturation, 0).Get();
    ASSERT_EQ(RunConverter(pipeline, kInputB1BG, frame, out, block), CONVERTER_DELIVER);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            const uint8_t* p = out.Shown(x, y);
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
}

// Each value differs from the default the reference uses, so an auto-flagged entry being applied
// would show in at least one layout.
TEST(ColourPipelineValues, AutomaticAndUnsetEntriesLeaveTheDefaults) {
    const RawFrame original(RandomImage(21, 13, 1, 9), 21);
    BlockBuilder automatic;
    const int odd[7] = {50, 150, 90, 0, 3, 1, 0};
    for (int id = 0; id < 7; ++id) automatic.Set(id, odd[id], PROPERTY_FLAG_AUTO);
    for (int output = 0; output < 4; ++output) {
        CFramePipeline pipeline;
        ASSERT_EQ(pipeline.AllocateWorkImages(21, 13), S_OK);
        RawFrame a = original, b = original;
        Output viaAuto(output, false, 21, 13), viaDefaults(output, false, 21, 13);
        // Return values are not checked; the two outputs only have to match byte for byte.
        RunConverter(pipeline, kInputB1BG, a, viaAuto, automatic.Get());
        // An all-zero block: every entry unset and mode 0.
        RunConverter(pipeline, kInputB1BG, b, viaDefaults, BlockBuilder().Get());
        EXPECT_EQ(viaAuto.bytes, viaDefaults.bytes) << kOutputNames[output];
    }
}

// The kernel is -v around 8v + 32 in the centre, so v = 2 gives -2 and 48, and its weights sum to
// 32, the divisor, leaving flat areas as they were.
TEST(ColourPipelineValues, SharpnessTwoUsesMinusTwoAroundFortyEightInTheCentreAndKeepsTheRing) {
    const RawFrame original(RandomImage(19, 11, 1, 3), 19);
    CFramePipeline pipeline;
    ASSERT_EQ(pipeline.AllocateWorkImages(19, 11), S_OK);
    RawFrame a = original, b = original;
    Output sharp(2, false, 19, 11), plain(2, false, 19, 11);
    RunConverter(pipeline, kInputB1BG, a, sharp, BlockBuilder().Set(ProcAmpSharpness, 2).Get());
    const int32_t want[9] = {-2, -2, -2, -2, 48, -2, -2, -2, -2};
    // Read after the sharpened run and before the default run reuses the same pipeline.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pipeline.SharpenKernel()[i], want[i]);
    RunConverter(pipeline, kInputB1BG, b, plain, BlockBuilder().Get());
    int interiorChanged = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x) {
            // The outermost pixels of the 19 x 11 picture, which sharpening must leave as the
            // unsharpened run gives them.
            const bool ring = x == 0 || y == 0 || x == 18 || y == 10;
            const bool same = std::memcmp(sharp.Shown(x, y), plain.Shown(x, y), 3) == 0;
            if (ring)
                ASSERT_TRUE(same) << "ring pixel (" << x << ", " << y << ") was sharpened";
            else
                interiorChanged += !same;
        }
    // Random data makes at least one interior difference, so a sharpening step that did nothing
    // fails here.
    EXPECT_GT(interiorChanged, 0);
}

// Contrast 200 gives a = (-128 x 200 + 12800) / 100 = -128 and b = 382, a slope of 2, so level k
// maps to 2k - 127.5 truncated: 100 gives 72, 191 gives 254, 192 clamps to 255.
TEST(MonoPipelineValues, BrightnessAndContrastTablesRunThroughTheTruncatedEndValues) {
    // Contrast 101 gives the end values -1 and 256 (-1.28 truncated toward
    // zero); contrast 200 gives -128 and 382.
    struct {
        int contrast;
        uint8_t in;
        uint8_t out;
    } const cases[] = {{101, 1, 0},  {101, 200, 201}, {101, 254, 255}, {200, 0, 0},   {200, 64, 0},
                       {200, 100, 72}, {200, 128, 128}, {200, 191, 254}, {200, 192, 255}, {200, 255, 255}};
    for (const auto& tc : cases) {
        Image samples(4, 3, 1);
        for (auto& v : samples.px) v = tc.in;
        RawFrame frame(samples, 4);
        CFramePipeline pipeline;
        ASSERT_EQ(pipeline.AllocateWorkImages(4, 3), S_OK);
        // The 8-bit output carries the grey value in its single byte; (1, 1) is an interior pixel
        // of the uniform 4 x 3 frame.
        Output out(3, false, 4, 3);
        RunConverter(pipeline, kInputB1BW, frame, out, BlockBuilder().Set(ProcAmpContrast, tc.contrast).Get());
        EXPECT_EQ(out.Shown(1, 1)[0], tc.out) << "contrast " << tc.contrast << ", pixel " << int(tc.in);
    }
}

// Four floats a row: three gains, then the offset ApplyMatrix adds at index 3; brightness 50 sets
// the offsets to 128, and contrast 200 doubles the gains with offsets of -128.
TEST(ColorMatrix, MatchesTheCheckValues) {
    struct {
        const char* name;
        int brightness, contrast, hue, saturation;
        float m[12];
    } const cases[] = {
        {"defaults", 0, 100, 0, 100,
         {1.000254f, -0.0002292f, -0.00002509f, 0, -0.0001722f, 1.000194f, -0.00002196f, 0, 0.0002195f, -0.0003984f,
          1.000179f, 0},},
        {"saturation 0", 0, 100, 0, 0, {0.299f, 0.587f, 0.114f, 0, 0.299f, 0.587f, 0.114f, 0, 0.299f, 0.587f, 0.114f, 0},},
        {"brightness 50", 50, 100, 0, 100,
         {1.000254f, -0.0002292f, -0.00002509f, 128, -0.0001722f, 1.000194f, -0.00002196f, 128, 0.0002195f,
          -0.0003984f, 1.000179f, 128},},
        {"contrast 200", 0, 200, 0, 100,
         {2.000508f, -0.0004584f, -0.00005018f, -128, -0.0003444f, 2.000388f, -0.00004392f, -128, 0.000439f,
          -0.0007968f, 2.000358f, -128},},
        {"hue 90", 0, 100, 90, 100,
         {0.1313831f, 0.2574675f, 0.6111494f, 0, 0.6271387f, 0.5515672f, -0.1787059f, 0, -0.951f, 1.633748f,
          0.3172520f, 0},},
    };
    for (const auto& tc : cases) {
        CFramePipeline pipeline;
        // Built on a pipeline with no work images allocated.
        pipeline.BuildColorMatrix(tc.brightness, tc.contrast, tc.hue, tc.saturation);
        // The check values carry seven significant digits at most.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(pipeline.ColorMatrix()[i], tc.m[i], 6e-7f * std::max(1.0f, std::fabs(tc.m[i])))
                << tc.name << " [" << i << "]";
    }
}

// The source holds each byte's offset modulo 256 and the destination starts as kPoison, so any
// byte copied from the wrong place or written outside the ring shows.
TEST(BorderCopy, CopiesTheOutermostRingAndNothingElse) {
    for (int channels : {1, 3}) {
        // Both steps are longer than 3 x w even for one channel, so the copy must use the given
        // steps, and padding past channels x w must stay kPoison.
        const int w = 6, h = 5, srcStep = 3 * w + 2, dstStep = 3 * w + 4;
        std::vector<uint8_t> src(size_t(srcStep) * h), dst(size_t(dstStep) * h, kPoison);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
        if (channels == 1)
            CFramePipeline::CopyBorderGray(dst.data(), dstStep, src.data(), srcStep, w, h);
        else
            CFramePipeline::CopyBorderRgb(dst.data(), dstStep, src.data(), srcStep, w, h);
        for (int y = 0; y < h; ++y)
            for (int b = 0; b < dstStep; ++b) {
                // The pixel column this byte belongs to.
                const int x = b / channels;
                const bool ring = b < channels * w && (y == 0 || y == h - 1 || x == 0 || x == w - 1);
                const uint8_t want = ring ? src[size_t(y) * srcStep + b] : kPoison;
                ASSERT_EQ(dst[size_t(y) * dstStep + b], want) << channels << " channels, row " << y << " byte " << b;
            }
    }
}

// A height of -48 after 48 counts as the same size: S_FALSE and the same place-A pointer; a new
// width reallocates, and place A's step of 96 is 3 x 32, a tight three-channel row.
TEST(WorkImages, SameSizeKeepsThemAndANewSizeReplacesThem) {
    CFramePipeline pipeline;
    ASSERT_EQ(pipeline.AllocateWorkImages(64, 48), S_OK);
    int32_t step;
    const BYTE* before[4] = {pipeline.WorkImage(PlaceS1, &step), pipeline.WorkImage(PlaceGrey, &step),
                             pipeline.WorkImage(PlaceA, &step), pipeline.WorkImage(PlaceB, &step)};
    EXPECT_EQ(pipeline.AllocateWorkImages(64, -48), S_FALSE);
    EXPECT_EQ(pipeline.WorkImage(PlaceA, &step), before[2]);
    ASSERT_EQ(pipeline.AllocateWorkImages(32, 48), S_OK);
    pipeline.WorkImage(PlaceA, &step);
    EXPECT_EQ(step, 96);
    EXPECT_TRUE(pipeline.HasWorkImages());
}

// 1024 x 700000 is 716800000 bytes for one channel, under 2147483647, but three channels need
// 2150400000, over it.
TEST(WorkImages, AFailedAllocationKeepsNothingAndTheNextAttemptAllocatesAgain) {
    CFramePipeline pipeline;
    ASSERT_EQ(pipeline.AllocateWorkImages(16, 8), S_OK);
    // The one-channel images fit a signed 32-bit byte count, the
    // three-channel ones do not: two allocations succeed, the third fails.
    EXPECT_EQ(pipeline.AllocateWorkImages(1024, 700000), E_OUTOFMEMORY);
    // After the failure no image is kept, not even the earlier 16 x 8 ones.
    EXPECT_FALSE(pipeline.HasWorkImages());
    int32_t step = -1;
    EXPECT_EQ(pipeline.WorkImage(PlaceS1, &step), nullptr);
    EXPECT_EQ(pipeline.WorkImage(PlaceGrey, &step), nullptr);
    // The size that was there before is allocated anew, not taken as kept.
    EXPECT_EQ(pipeline.AllocateWorkImages(16, 8), S_OK);
    EXPECT_TRUE(pipeline.HasWorkImages());
}

TEST(ConverterTable, HoldsConvertersForB1BGAndB1BWOnly) {
    for (int i = 0; i < CONVERTER_COUNT; ++i) {
        // Only rows 2 and 4, entries 8 to 11 and 16 to 19, hold converters.
        const bool expected = i / 4 == kInputB1BG || i / 4 == kInputB1BW;
        EXPECT_EQ(CFramePipeline::ConverterTable[i] != nullptr, expected) << "entry " << i;
    }
    // Entry 8 is 2 x 4 + 0 and entry 11 is 2 x 4 + 3: the first and last layouts of the colour
    // row.
    EXPECT_EQ(CFramePipeline::ConverterTable[8], &CFramePipeline::WriteColorToArgb32);
    EXPECT_EQ(CFramePipeline::ConverterTable[11], &CFramePipeline::WriteColorToRgb8);
    // Entries 16 and 19 are the same two layouts for input 4.
    EXPECT_EQ(CFramePipeline::ConverterTable[16], &CFramePipeline::WriteMonoToArgb32);
    EXPECT_EQ(CFramePipeline::ConverterTable[19], &CFramePipeline::WriteMonoToRgb8);
}

}  // namespace
