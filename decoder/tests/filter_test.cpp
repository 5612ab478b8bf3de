// The filter's media types, layouts, work images and transform step, called
// directly on a filter made from the static library.

#include <gtest/gtest.h>

#include <platform/com/testing.h>

#include <string.h>

#include <vector>

#include <svtest/held.h>
#include <svtest/video_type.h>

#include "SorvineDec.h"
#include "SorvineDecProp.h"
#include "camera_frame.h"
#include "pipeline_reference.h"

using namespace decoder_test;

namespace {

// Holds a filter by its own unknown.
using Filter = HeldFilter<CSorvineDec>;

// Assumes a FORMAT_VideoInfo block and returns its bitmap header by reference, so the tests can
// edit types built by the helpers.
BITMAPINFOHEADER& Header(CMediaType& mt) { return ((VIDEOINFOHEADER*)mt.Format())->bmiHeader; }

// Two separate judgements are tested. IsDecodableInput needs 8 bits for the B1 subtypes and 16 for
// the B2 subtypes, a compression equal to the subtype, and an image size of 0 or the full size.
// CheckInputType also needs a converter, so B2BG, B1GB and B2BW are decodable but still refused.
// For example, 640×480×1 + 512 = 307712 is accepted, while 307200 is refused. A negative height
// counts as its absolute value.
TEST(InputTypes, AreDecodableAndAcceptedAsTheirFormatsSay) {
    struct Case {
        const char* name;
        const GUID* subtype;
        LONG height;
        WORD bits;
        DWORD compression;
        LONG sizeImage;  // -1: width x |height| x bytes + 512
        bool decodable;
        HRESULT check;
    } const cases[] = {
        {"B1BG 307712", &MEDIASUBTYPE_B1BG, 480, 8, FOURCC_B1BG, 307712, true, S_OK},
        {"B1BG 307200", &MEDIASUBTYPE_B1BG, 480, 8, FOURCC_B1BG, 307200, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"B1BG size 0", &MEDIASUBTYPE_B1BG, 480, 8, FOURCC_B1BG, 0, true, S_OK},
        {"B1BG top-down", &MEDIASUBTYPE_B1BG, -480, 8, FOURCC_B1BG, 307712, true, S_OK},
        {"B1BG named B1BW", &MEDIASUBTYPE_B1BG, 480, 8, FOURCC_B1BW, -1, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"B1BG 16 bits", &MEDIASUBTYPE_B1BG, 480, 16, FOURCC_B1BG, 0, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"B1BW", &MEDIASUBTYPE_B1BW, 480, 8, FOURCC_B1BW, -1, true, S_OK},
        // Decodable, but no converter exists for these.
        {"B2BG 614912", &MEDIASUBTYPE_B2BG, 480, 16, FOURCC_B2BG, 614912, true, VFW_E_TYPE_NOT_ACCEPTED},
        {"B1GB", &MEDIASUBTYPE_B1GB, 480, 8, FOURCC_B1GB, -1, true, VFW_E_TYPE_NOT_ACCEPTED},
        {"B2BW", &MEDIASUBTYPE_B2BW, 480, 16, FOURCC_B2BW, -1, true, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB24", &MEDIASUBTYPE_RGB24, 480, 8, FOURCC_B1BG, -1, false, VFW_E_TYPE_NOT_ACCEPTED},
    };
    Filter filter;
    for (const Case& c : cases) {
        CMediaType mt;
        MakeCameraType(&mt, *c.subtype, 640, c.height, c.bits);
        Header(mt).biCompression = c.compression;
        // A size of -1 keeps the value MakeCameraType filled in, so only explicit sizes override
        // it.
        if (c.sizeImage >= 0) Header(mt).biSizeImage = (DWORD)c.sizeImage;
        EXPECT_EQ(CSorvineDec::IsDecodableInput(&mt) != FALSE, c.decodable) << c.name;
        EXPECT_EQ(filter->CheckInputType(&mt), c.check) << c.name;
    }

    CMediaType mt;
    MakeCameraType(&mt, MEDIASUBTYPE_B1BG, 640, 480);
    mt.SetType(&MEDIATYPE_Audio);
    EXPECT_FALSE(CSorvineDec::IsDecodableInput(&mt)) << "not video";
    // The type is rebuilt before each check, so every rejection has exactly one cause.
    MakeCameraType(&mt, MEDIASUBTYPE_B1BG, 640, 480);
    mt.SetFormatType(&FORMAT_None);
    EXPECT_FALSE(CSorvineDec::IsDecodableInput(&mt)) << "no video info";
    MakeCameraType(&mt, MEDIASUBTYPE_B1BG, 640, 480);
    // A format block one byte shorter than a VIDEOINFOHEADER is refused. The next line restores
    // the length before the null check.
    mt.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    EXPECT_FALSE(CSorvineDec::IsDecodableInput(&mt)) << "short format";
    mt.cbFormat = sizeof(VIDEOINFOHEADER);
    EXPECT_EQ(filter->CheckInputType(NULL), E_POINTER);
}

// The input is always a 640×480 B1BG type. An accepted output has the same width and height, with
// either sign of the height. Its depth may exceed the subtype's own, as in RGB24 with 32 bits or
// RGB8 with 24, but never fall short of it. YUY2 is refused whatever its depth.
TEST(OutputTypes, AreConvertibleWhenTheirPixelsHoldWhatTheWriterStores) {
    struct Case {
        const char* name;
        const GUID* subtype;
        LONG width;
        LONG height;
        WORD bits;
        HRESULT check;
    } const cases[] = {
        {"ARGB32", &MEDIASUBTYPE_ARGB32, 640, 480, 32, S_OK},
        {"RGB32", &MEDIASUBTYPE_RGB32, 640, 480, 32, S_OK},
        {"RGB24", &MEDIASUBTYPE_RGB24, 640, 480, 24, S_OK},
        {"RGB8", &MEDIASUBTYPE_RGB8, 640, 480, 8, S_OK},
        {"RGB24 top-down", &MEDIASUBTYPE_RGB24, 640, -480, 24, S_OK},
        {"RGB24 with 32 bits", &MEDIASUBTYPE_RGB24, 640, 480, 32, S_OK},
        {"RGB8 with 24 bits", &MEDIASUBTYPE_RGB8, 640, 480, 24, S_OK},
        {"RGB32 with 24 bits", &MEDIASUBTYPE_RGB32, 640, 480, 24, VFW_E_TYPE_NOT_ACCEPTED},
        {"ARGB32 with 8 bits", &MEDIASUBTYPE_ARGB32, 640, 480, 8, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB32 with 8 bits", &MEDIASUBTYPE_RGB32, 640, 480, 8, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB24 with 8 bits", &MEDIASUBTYPE_RGB24, 640, 480, 8, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB24 with 16 bits", &MEDIASUBTYPE_RGB24, 640, 480, 16, VFW_E_TYPE_NOT_ACCEPTED},
        {"other width", &MEDIASUBTYPE_RGB24, 320, 480, 24, VFW_E_TYPE_NOT_ACCEPTED},
        {"other height", &MEDIASUBTYPE_RGB24, 640, 479, 24, VFW_E_TYPE_NOT_ACCEPTED},
        {"YUY2", &MEDIASUBTYPE_YUY2, 640, 480, 24, VFW_E_TYPE_NOT_ACCEPTED},
    };
    Filter filter;
    CMediaType input;
    MakeCameraType(&input, MEDIASUBTYPE_B1BG, 640, 480);
    for (const Case& c : cases) {
        CMediaType output;
        MakeVideoType(&output, *c.subtype, c.width, c.height, c.bits);
        EXPECT_EQ(filter->CheckTransform(&input, &output), c.check) << c.name;
    }

    CMediaType output;
    MakeVideoType(&output, MEDIASUBTYPE_RGB24, 640, 480, 24);
    // One extra byte breaks the size match, while an image size of 0 is accepted.
    Header(output).biSizeImage += 1;
    EXPECT_EQ(filter->CheckTransform(&input, &output), VFW_E_TYPE_NOT_ACCEPTED) << "wrong image size";
    Header(output).biSizeImage = 0;
    EXPECT_EQ(filter->CheckTransform(&input, &output), S_OK) << "image size 0";
    // The size is still 0 here, so the refusal comes from BI_BITFIELDS alone.
    Header(output).biCompression = BI_BITFIELDS;
    EXPECT_EQ(filter->CheckTransform(&input, &output), VFW_E_TYPE_NOT_ACCEPTED) << "bit fields";
    EXPECT_EQ(filter->CheckTransform(NULL, &output), E_POINTER);
    EXPECT_EQ(filter->CheckTransform(&input, NULL), E_POINTER);
}

// Width and height come from rcSource when it is set, and from the header otherwise. step is the
// row length rounded up to 4 bytes, negative for a bottom-up image. start is the byte offset of
// the first row in reading order. For 33×10 RGB24, 99 bytes round to 100 and the bottom-up start
// is 9×100 = 900. For the rectangle {4,2,36,18} on a 40×20 32-bit image, rows are 160 bytes. The
// bottom-up start is row 17 plus 4 pixels × 4 bytes, and top-down it is row 2 plus 16.
// forceTopDown overrides a positive height.
TEST(ImageLayout, FollowsHeightSignSourceRectangleAndForcedTopDown) {
    struct Case {
        const char* name;
        LONG width, height;
        WORD bits;
        RECT source;
        BOOL forceTopDown;
        LONG wantWidth, wantHeight, wantStep, wantStart;
    } const cases[] = {
        {"bottom-up RGB24", 33, 10, 24, {0, 0, 0, 0}, FALSE, 33, 10, -100, 900},
        {"top-down RGB24", 33, -10, 24, {0, 0, 0, 0}, FALSE, 33, 10, 100, 0},
        {"forced top-down", 33, 10, 24, {0, 0, 0, 0}, TRUE, 33, 10, 100, 0},
        {"8-bit rows padded", 33, 10, 8, {0, 0, 0, 0}, TRUE, 33, 10, 36, 0},
        {"bit count 12: rows of the width", 33, 10, 12, {0, 0, 0, 0}, FALSE, 33, 10, -33, 297},
        {"source rectangle bottom-up", 40, 20, 32, {4, 2, 36, 18}, FALSE, 32, 16, -160, 160 * 17 + 16},
        {"source rectangle top-down", 40, -20, 32, {4, 2, 36, 18}, FALSE, 32, 16, 160, 160 * 2 + 16},
    };
    for (const Case& c : cases) {
        VIDEOINFOHEADER vih;
        memset(&vih, 0, sizeof(vih));
        vih.rcSource = c.source;
        vih.bmiHeader.biWidth = c.width;
        vih.bmiHeader.biHeight = c.height;
        vih.bmiHeader.biBitCount = c.bits;
        LONG width = 0, height = 0, step = 0, start = 0;
        CSorvineDec::GetImageLayout(&vih, &width, &height, &step, &start, c.forceTopDown);
        EXPECT_EQ(width, c.wantWidth) << c.name;
        EXPECT_EQ(height, c.wantHeight) << c.name;
        EXPECT_EQ(step, c.wantStep) << c.name;
        EXPECT_EQ(start, c.wantStart) << c.name;
    }
}

// A filter with a B1BG input and an output type set, as after connection.
class Transforming : public ::testing::Test {
protected:
    static constexpr LONG kWidth = 24;
    static constexpr LONG kHeight = 10;

    // The input is set before the output, because an output is judged against the input's size
    // (see RefusedOutputTypesLeaveTheConverter).
    void SetTypes(const GUID& input, const GUID& output, WORD bits, LONG outHeight = kHeight) {
        CMediaType in, out;
        MakeCameraType(&in, input, kWidth, kHeight);
        MakeVideoType(&out, output, kWidth, outHeight, bits);
        ASSERT_EQ(filter->SetMediaType(PINDIR_INPUT, &in), S_OK);
        ASSERT_EQ(filter->SetMediaType(PINDIR_OUTPUT, &out), S_OK);
    }

    // A camera sample: block, then a random image.
    TestSample InputSample(const PropertyBlock& block, uint32_t seed = 1) {
        // A one-channel, one-byte-per-pixel image, so the camera image is kWidth×kHeight bytes.
        const Image image = RandomImage(kWidth, kHeight, 1, seed);
        return CameraSample(block, image.px.data(), image.px.size());
    }

    Filter filter;
};

// The table has four entries per input row: B1BG uses row 2 and B1BW row 4. For example, B1BW to
// RGB24 is entry 4×4+2 = 18. Every pair must pick a non-null converter.
TEST_F(Transforming, EveryPairOfTypesPicksItsConverter) {
    const GUID* inputs[] = {&MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_B1BW};
    const LONG inputIndex[] = {2, 4};
    const GUID* outputs[] = {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB8};
    const WORD bits[] = {32, 32, 24, 8};
    for (int i = 0; i < 2; ++i)
        for (int o = 0; o < 4; ++o) {
            SetTypes(*inputs[i], *outputs[o], bits[o]);
            EXPECT_EQ(filter->CurrentConverter(), CFramePipeline::ConverterTable[inputIndex[i] * 4 + o]);
            EXPECT_NE(filter->CurrentConverter(), nullptr);
        }
}

// The reference is built from the same seed-1 image that InputSample sends, with the same
// controls. The output is pre-filled with 0xA5, so an untouched fourth byte stays visible.
TEST_F(Transforming, DeliversTheFrameInTheOutputLayout) {
    SetTypes(MEDIASUBTYPE_B1BG, MEDIASUBTYPE_RGB32, 32);
    Controls controls;
    controls.brightness = 20;
    controls.sharpness = 2;
    controls.mode = 1;
    TestSample in = InputSample(controls.Block());
    const RawFrame raw(RandomImage(kWidth, kHeight, 1, 1), kWidth);
    TestSample out(kWidth * kHeight * 4, 0xA5);
    ASSERT_EQ(filter->Transform(&in, &out), S_OK);
    const Image want = ColourReference(raw, controls, false);
    // Bottom-up RGB32: the first row in memory is the bottom of the picture.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // A row is 24×4 = 96 bytes, already a multiple of 4, so the rows carry no padding.
            const BYTE* p = &out.Bytes()[((kHeight - 1 - y) * kWidth + x) * 4];
            ASSERT_EQ(p[0], want.at(x, y, 0));
            ASSERT_EQ(p[1], want.at(x, y, 1));
            ASSERT_EQ(p[2], want.at(x, y, 2));
            ASSERT_EQ(p[3], 0xA5) << "the fourth byte of a colour pixel is kept";
        }
}

// Three short inputs each answer S_FALSE and leave the output unchanged: a buffer one byte short,
// a full buffer whose data length is cut, and a buffer shorter than the block. The last, whole
// sample shows the filter still works after them.
TEST_F(Transforming, ShortInputSampleIsDroppedUnread) {
    SetTypes(MEDIASUBTYPE_B1BW, MEDIASUBTYPE_RGB24, 24);
    TestSample out(kWidth * kHeight * 3, 0xA5);
    const std::vector<BYTE> untouched = out.Bytes();
    // The image ends one byte early: the sample's buffer itself is that
    // short, so a read past it shows under AddressSanitizer.
    TestSample in(PROPERTY_BLOCK_SIZE + kWidth * kHeight - 1);
    EXPECT_EQ(filter->Transform(&in, &out), S_FALSE);
    EXPECT_EQ(out.Bytes(), untouched);
    // A whole buffer whose data length says the frame was cut short.
    TestSample cut = InputSample(BlockBuilder().Get());
    // Only 100 of the 240 image bytes are claimed, so the frame is incomplete even though the
    // buffer holds it all.
    cut.SetActualDataLength(PROPERTY_BLOCK_SIZE + 100);
    EXPECT_EQ(filter->Transform(&cut, &out), S_FALSE);
    EXPECT_EQ(out.Bytes(), untouched);
    TestSample block(PROPERTY_BLOCK_SIZE - 1);
    EXPECT_EQ(filter->Transform(&block, &out), S_FALSE);
    TestSample whole = InputSample(BlockBuilder().Get());
    EXPECT_EQ(filter->Transform(&whole, &out), S_OK);
}

// An output one byte short of the image gives VFW_E_BUFFER_OVERFLOW and no byte is written, while
// the exact size succeeds. The sizes are 960, 720 and 240 bytes; 72-byte RGB24 rows need no
// padding. The RGB24 case also covers a top-down output.
TEST_F(Transforming, OutputSampleTooSmallForTheImageFailsUnwritten) {
    const struct {
        const GUID* subtype;
        WORD bits;
        LONG outHeight;
        LONG bytes;
    } cases[] = {{&MEDIASUBTYPE_RGB32, 32, kHeight, kWidth * kHeight * 4},
                 {&MEDIASUBTYPE_RGB24, 24, -kHeight, kWidth * kHeight * 3},
                 {&MEDIASUBTYPE_RGB8, 8, kHeight, kWidth * kHeight}};
    for (const auto& c : cases) {
        SetTypes(MEDIASUBTYPE_B1BG, *c.subtype, c.bits, c.outHeight);
        TestSample in = InputSample(BlockBuilder().Get());
        TestSample small(c.bytes - 1, 0xA5);
        const std::vector<BYTE> untouched = small.Bytes();
        EXPECT_EQ(filter->Transform(&in, &small), VFW_E_BUFFER_OVERFLOW) << c.bits;
        EXPECT_EQ(small.Bytes(), untouched);
        TestSample exact(c.bytes);
        EXPECT_EQ(filter->Transform(&in, &exact), S_OK) << c.bits;
    }
}

// The output's preroll flag follows the input's answer: S_OK sets it and S_FALSE clears it.
// Reusing the same output sample shows that the flag is actively cleared. Any other answer fails
// with E_UNEXPECTED, and a null sample on either side gives E_POINTER.
TEST_F(Transforming, PrerollFollowsTheInputSample) {
    SetTypes(MEDIASUBTYPE_B1BW, MEDIASUBTYPE_RGB8, 8);
    TestSample in = InputSample(BlockBuilder().Get());
    TestSample out(kWidth * kHeight);
    in.SetPrerollAnswer(S_OK);
    EXPECT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_TRUE(out.Preroll());
    in.SetPrerollAnswer(S_FALSE);
    EXPECT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_FALSE(out.Preroll());
    in.SetPrerollAnswer(E_FAIL);
    EXPECT_EQ(filter->Transform(&in, &out), E_UNEXPECTED);
    EXPECT_EQ(filter->Transform(NULL, &out), E_POINTER);
    EXPECT_EQ(filter->Transform(&in, NULL), E_POINTER);
}

// A B1BW top-down type of the same size returns the same PlaceA buffer, so neither the subtype nor
// the height sign forces a reallocation. A width of 56 does.
TEST_F(Transforming, SameSizeKeepsTheWorkImagesAndANewSizeReplacesThem) {
    SetTypes(MEDIASUBTYPE_B1BG, MEDIASUBTYPE_RGB24, 24);
    int32_t step = 0;
    const BYTE* a = filter->WorkImage(PlaceA, &step);
    CMediaType same;
    MakeCameraType(&same, MEDIASUBTYPE_B1BW, kWidth, -kHeight);
    ASSERT_EQ(filter->SetMediaType(PINDIR_INPUT, &same), S_OK);
    EXPECT_EQ(filter->WorkImage(PlaceA, &step), a);
    CMediaType other;
    MakeCameraType(&other, MEDIASUBTYPE_B1BG, kWidth + 32, kHeight);
    ASSERT_EQ(filter->SetMediaType(PINDIR_INPUT, &other), S_OK);
    filter->WorkImage(PlaceA, &step);
    EXPECT_EQ(step, 192);  // 56 x 3 bytes rounded up to 32
}

// After the failed allocation the filter holds no work images and no converter. Transform then
// answers E_UNEXPECTED and leaves the output alone. The next accepted types allocate again, and
// the same samples then transform.
TEST_F(Transforming, FailedWorkImagesRefuseTheTypeAndTheNextTypeAllocatesAgain) {
    SetTypes(MEDIASUBTYPE_B1BG, MEDIASUBTYPE_RGB24, 24);
    // One-channel images of this size can be had, three-channel ones cannot.
    CMediaType huge;
    MakeCameraType(&huge, MEDIASUBTYPE_B1BG, 1024, 700000);
    EXPECT_EQ(filter->SetMediaType(PINDIR_INPUT, &huge), E_OUTOFMEMORY);
    EXPECT_FALSE(filter->HasWorkImages());
    EXPECT_EQ(filter->CurrentConverter(), nullptr);
    TestSample in = InputSample(BlockBuilder().Get());
    TestSample out(kWidth * kHeight * 3, 0xA5);
    const std::vector<BYTE> untouched = out.Bytes();
    EXPECT_EQ(filter->Transform(&in, &out), E_UNEXPECTED);
    EXPECT_EQ(out.Bytes(), untouched);

    SetTypes(MEDIASUBTYPE_B1BG, MEDIASUBTYPE_RGB24, 24);
    EXPECT_TRUE(filter->HasWorkImages());
    EXPECT_EQ(filter->Transform(&in, &out), S_OK);
}

// Both outputs are refused by SetMediaType, one with the wrong width and one with the wrong
// subtype, and the converter chosen earlier stays in place.
TEST_F(Transforming, RefusedOutputTypesLeaveTheConverter) {
    SetTypes(MEDIASUBTYPE_B1BG, MEDIASUBTYPE_RGB24, 24);
    const CFramePipeline::Converter before = filter->CurrentConverter();
    CMediaType other;
    MakeVideoType(&other, MEDIASUBTYPE_RGB24, kWidth + 1, kHeight, 24);
    EXPECT_EQ(filter->SetMediaType(PINDIR_OUTPUT, &other), VFW_E_TYPE_NOT_ACCEPTED);
    MakeVideoType(&other, MEDIASUBTYPE_YUY2, kWidth, kHeight, 24);
    EXPECT_EQ(filter->SetMediaType(PINDIR_OUTPUT, &other), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(filter->CurrentConverter(), before);
}

// GetPages lists one page in task memory, which the caller frees. When task memory cannot be had,
// it answers E_OUTOFMEMORY and resets both fields; the count preset to 7 shows the reset. The page
// creator returns null and reports E_OUTOFMEMORY.
TEST(PropertyPages, TheFilterListsTheEffectsPageWhoseCreatorMakesNone) {
    Filter filter;
    ISpecifyPropertyPages* pPages = NULL;
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_ISpecifyPropertyPages, (void**)&pPages), S_OK);
    CAUUID pages = {0, NULL};
    ASSERT_EQ(pPages->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_SorvineDecProp));
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(pPages->GetPages(NULL), E_POINTER);
    {
        // Task-memory allocations through COM fail while this scope lives.
        SvComFailureScope noTaskMemory({SvComAllocation::TaskMemory, 0, SV_COM_FAIL_ALWAYS});
        pages = {7, NULL};
        EXPECT_EQ(pPages->GetPages(&pages), E_OUTOFMEMORY);
        EXPECT_EQ(pages.cElems, 0u);
        EXPECT_EQ(pages.pElems, nullptr);
    }
    // Releases the reference the query added.
    pPages->Release();

    HRESULT hr = S_OK;
    EXPECT_EQ(CreateSorvineDecProp(NULL, &hr), nullptr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
}

}  // namespace
