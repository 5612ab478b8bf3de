// The decoder's frame pipelines: the colour pipeline for B1BG frames and the
// monochrome pipeline for B1BW frames, the eight converters that run them and
// write the output layout, and the work images they use.
//
// CFramePipeline is a base of the filter, so its converters are member
// routines of the filter and ConverterTable holds pointers to them. It needs
// no DirectShow: the filter owns the media types and hands each frame here.
// Everything runs on the upstream streaming thread inside Transform; nothing
// here takes a lock.
#pragma once

#include <windows.h>

#include <imaging/imaging.h>

#include "PropertyBlock.h"

// Where a pipeline left its result.
enum ResultPlace {
    PlaceInput = 1,  // the input image itself (monochrome)
    PlaceS1 = 4,     // work image S1 (monochrome, sharpened)
    PlaceGrey = 5,   // work image G (colour pipeline, grey result)
    PlaceA = 6,      // work image A (colour)
    PlaceB = 7       // work image B (colour, sharpened)
};

// Converter results.
#define CONVERTER_DELIVER 0
#define CONVERTER_DROP 1

// Number of input subtypes x output subtypes.
#define INPUT_SUBTYPE_COUNT 10
#define OUTPUT_SUBTYPE_COUNT 4
#define CONVERTER_COUNT (INPUT_SUBTYPE_COUNT * OUTPUT_SUBTYPE_COUNT)

// The controls of one frame, taken from its block; a value counts only in
// manual mode, otherwise the default stands.
struct FrameControls {
    LONG Brightness;   // default 0
    LONG Contrast;     // default 100
    LONG Hue;          // degrees, default 0
    LONG Saturation;   // default 100
    LONG Sharpness;    // default 0
    LONG Gamma;        // 1 forward, 2 inverse, else none; default 0
    LONG ColorEnable;  // 1 colour, else grey; default 1
    BOOL Mirror;       // left-right, from the mode word
    BOOL Flip;         // top-bottom: the mode word's flip XOR a bottom-up output
};

// Reads the controls of a frame. block may sit at any address. outStep < 0
// means the output is bottom-up, which the pipelines correct with a flip.
FrameControls ReadFrameControls(const PropertyBlock* block, LONG outStep);

class CFramePipeline {
public:
    // A converter: (width, height, image, imageStep, imageStart, out, outStep,
    // outStart, block) -> CONVERTER_DELIVER or CONVERTER_DROP. image is the
    // input data after the block (the monochrome pipeline works in it in
    // place), out the start of the output buffer, which receives
    // frame-size rows with |outStep| between them, top-down in memory.
    // width, height, imageStart and outStart are not used: the frame size is
    // the one the work images were allocated for.
    typedef LONG (CFramePipeline::*Converter)(LONG width, LONG height, BYTE* image, LONG imageStep,
                                              const BYTE* imageStart, BYTE* out, LONG outStep,
                                              BYTE* outStart, const PropertyBlock* block);

    // By input index x 4 + output index; null where no converter exists
    // (every input but B1BG and B1BW).
    static const Converter ConverterTable[CONVERTER_COUNT];

    // Bytes a pixel that each output index's writers store (ARGB32, RGB32,
    // RGB24, RGB8).
    static const LONG OutputPixelBytes[OUTPUT_SUBTYPE_COUNT];

    CFramePipeline();
    ~CFramePipeline();
    CFramePipeline(const CFramePipeline&) = delete;
    CFramePipeline& operator=(const CFramePipeline&) = delete;

    // Makes the work images fit a frame of width x height (absolute values
    // are used). Keeps them when the size is the one allocated (S_FALSE);
    // otherwise frees them, allocates all four and sets the region and
    // sizes (S_OK). When any allocation fails, frees what it got, forgets
    // the size and returns E_OUTOFMEMORY, so the next call tries again.
    HRESULT AllocateWorkImages(LONG width, LONG height);
    void FreeWorkImages();
    // TRUE when all four work images exist.
    BOOL HasWorkImages() const;

    LONG WriteColorToArgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                            BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteColorToRgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                           BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteColorToRgb24(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                           BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteColorToRgb8(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                          BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteMonoToArgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                           BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteMonoToRgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                          BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteMonoToRgb24(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                          BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);
    LONG WriteMonoToRgb8(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                         BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block);

    // The colour pipeline over the Bayer image: demosaic into A, gamma,
    // colour matrix, sharpen into B, grey into G, mirror and flip (in
    // place). forceGrey takes colour enable as 0. Returns PlaceA, PlaceB or
    // PlaceGrey; the whole result is in that work image, top-down as the
    // writers copy it. The converters do not call it: they run the same
    // steps band by band and flip while writing.
    LONG ProcessColorFrame(const BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block,
                           BOOL forceGrey);
    // The monochrome pipeline, in place in image as long as it can: gamma,
    // brightness and contrast (one table), sharpen into S1, mirror and flip
    // (in place). Returns PlaceInput or PlaceS1, which holds the whole
    // result.
    LONG ProcessMonoFrame(BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block);

    // Writes m_colorMatrix for the four picture controls.
    void BuildColorMatrix(LONG brightness, LONG contrast, LONG hue, LONG saturation);

    // Copy the outermost ring (first and last row, first and last pixel of
    // every row) of a width x height image from src to dst.
    static void CopyBorderGray(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width, LONG height);
    static void CopyBorderRgb(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width, LONG height);

    const float* ColorMatrix() const { return m_colorMatrix; }
    const int32_t* SharpenKernel() const { return m_sharpenKernel; }
    const BYTE* WorkImage(LONG place, int32_t* step) const;

protected:
    float m_colorMatrix[12];
    LONG m_allocatedWidth;
    LONG m_allocatedHeight;
    ImageRegion m_region;
    ImageSize m_size;
    ImageSize m_innerSize;
    int32_t m_sharpenKernel[9];
    ImageSize m_maskSize;
    ImagePoint m_anchor;
    // Steps and images, in the order S1, G, A, B. int32_t, the library's
    // own type, since the allocators write the steps.
    int32_t m_stepS1;
    int32_t m_stepG;
    int32_t m_stepA;
    int32_t m_stepB;
    BYTE* m_pS1;  // one channel: the monochrome sharpen target
    BYTE* m_pG;   // one channel: the grey image
    BYTE* m_pA;   // three channels
    BYTE* m_pB;   // three channels
    // Set by each frame's pipeline: the writers read the result's rows last
    // first, which flips it top-bottom on the way out.
    BOOL m_flipOnWrite;

    // The monochrome pipeline's byte table (gamma, then brightness and
    // contrast) as the 257 control points that make the linear lookup apply
    // it entry by entry.
    int32_t m_tableValues[257];
    int32_t m_tableLevels[257];

private:
    // A writer of result rows into the output layout (one of the layout
    // primitives): (source, source step, out, out step, size).
    typedef LibStatus (*Writer)(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);
    // Where a converter's output goes: rows |step| apart from first. write
    // null: the result stays in the work images.
    struct Output {
        Writer write;
        BYTE* first;
        LONG step;
    };
    static Writer ColorWriter(LONG place, LONG outputIndex);
    static Writer MonoWriter(LONG outputIndex);
    // The pipelines run a band of rows at a time through every step, so that
    // the band stays in the cache from one step to the next, and write each
    // band of finished rows to output.
    LONG RunColorFrame(const BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block, BOOL forceGrey,
                       LONG outputIndex, BYTE* out, BOOL* written);
    LONG RunMonoFrame(BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block, LONG outputIndex,
                      BYTE* out, BOOL* written);
    BOOL BuildMonoTable(const FrameControls& controls);
    // Rows first..end-1 of a sharpened result: the filter inside the ring,
    // the ring's pixels copied from the source.
    void SharpenRows(const BYTE* src, LONG srcStep, BYTE* dst, LONG dstStep, LONG channels, LONG first, LONG end);
    // Writes result rows first..end-1 (base, step) to the output, flipped
    // when the frame says so.
    void WriteRows(const Output& output, const BYTE* base, LONG step, LONG first, LONG end) const;
    void FillSharpenKernel(LONG sharpness);
    LONG WriteColor(BYTE* image, LONG imageStep, BYTE* out, LONG outStep, const PropertyBlock* block,
                    LONG outputIndex);
    LONG WriteMono(BYTE* image, LONG imageStep, BYTE* out, LONG outStep, const PropertyBlock* block,
                   LONG outputIndex);
};
