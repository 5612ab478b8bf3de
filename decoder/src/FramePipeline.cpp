// The frame pipelines and converters. Every frame is handled from its own
// property block; nothing but the work images, the kernel and the colour
// matrix is kept between frames, and each frame rewrites what it reads.
// The statuses of the primitives are not acted on: a failing step leaves its
// image as it was and the frame goes on.

#include "FramePipeline.h"

#include <math.h>
#include <string.h>

namespace {

// Default of each VideoProcAmp control that the pipelines read.
const LONG kDefaultBrightness = 0;
const LONG kDefaultContrast = 100;
const LONG kDefaultHue = 0;
const LONG kDefaultSaturation = 100;
const LONG kDefaultSharpness = 0;
const LONG kDefaultGamma = 0;
const LONG kDefaultColorEnable = 1;

const int32_t kSharpenDivisor = 32;

// The block comes straight from the sample buffer, so it is read bytewise.
LONG ReadProcAmp(const PropertyBlock* block, int id, LONG defaultValue) {
    PropertyEntry entry;
    memcpy(&entry, reinterpret_cast<const BYTE*>(block) + offsetof(PropertyBlock, VideoProcAmp) +
                        id * sizeof(PropertyEntry),
           sizeof(entry));
    return (entry.Flags & PROPERTY_FLAG_MANUAL) ? static_cast<LONG>(entry.Value) : defaultValue;
}

ULONG ReadVideoControlMode(const PropertyBlock* block) {
    ULONG mode;
    memcpy(&mode, reinterpret_cast<const BYTE*>(block) + offsetof(PropertyBlock, VideoControlMode), sizeof(mode));
    return mode;
}

LONG AbsStep(LONG step) { return step < 0 ? -step : step; }

}  // namespace

FrameControls ReadFrameControls(const PropertyBlock* block, LONG outStep) {
    FrameControls controls;
    controls.Brightness = ReadProcAmp(block, ProcAmpBrightness, kDefaultBrightness);
    controls.Contrast = ReadProcAmp(block, ProcAmpContrast, kDefaultContrast);
    controls.Hue = ReadProcAmp(block, ProcAmpHue, kDefaultHue);
    controls.Saturation = ReadProcAmp(block, ProcAmpSaturation, kDefaultSaturation);
    controls.Sharpness = ReadProcAmp(block, ProcAmpSharpness, kDefaultSharpness);
    controls.Gamma = ReadProcAmp(block, ProcAmpGamma, kDefaultGamma);
    controls.ColorEnable = ReadProcAmp(block, ProcAmpColorEnable, kDefaultColorEnable);
    const ULONG mode = ReadVideoControlMode(block);
    controls.Mirror = (mode & VIDEO_CONTROL_MIRROR) ? TRUE : FALSE;
    // The writers store rows top-down in memory; a bottom-up output shows
    // them upside down unless the picture is flipped once more.
    const BOOL flip = (mode & VIDEO_CONTROL_FLIP) ? TRUE : FALSE;
    const BOOL bottomUp = outStep < 0 ? TRUE : FALSE;
    controls.Flip = flip != bottomUp ? TRUE : FALSE;
    return controls;
}

const CFramePipeline::Converter CFramePipeline::ConverterTable[CONVERTER_COUNT] = {
    // B1GB, B1GR
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    // B1BG: ARGB32, RGB32, RGB24, RGB8
    &CFramePipeline::WriteColorToArgb32, &CFramePipeline::WriteColorToRgb32,
    &CFramePipeline::WriteColorToRgb24, &CFramePipeline::WriteColorToRgb8,
    // B1RG
    nullptr, nullptr, nullptr, nullptr,
    // B1BW: ARGB32, RGB32, RGB24, RGB8
    &CFramePipeline::WriteMonoToArgb32, &CFramePipeline::WriteMonoToRgb32,
    &CFramePipeline::WriteMonoToRgb24, &CFramePipeline::WriteMonoToRgb8,
    // B2GB, B2GR, B2BG, B2RG, B2BW
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

const LONG CFramePipeline::OutputPixelBytes[OUTPUT_SUBTYPE_COUNT] = {4, 4, 3, 1};

CFramePipeline::CFramePipeline()
    : m_allocatedWidth(0),
      m_allocatedHeight(0),
      m_region{0, 0, 0, 0},
      m_size{0, 0},
      m_innerSize{0, 0},
      m_maskSize{3, 3},
      m_anchor{1, 1},
      m_stepS1(0),
      m_stepG(0),
      m_stepA(0),
      m_stepB(0),
      m_pS1(nullptr),
      m_pG(nullptr),
      m_pA(nullptr),
      m_pB(nullptr),
      m_flipOnWrite(FALSE) {
    for (int i = 0; i < 12; ++i) m_colorMatrix[i] = 0.0f;
    for (int i = 0; i < 9; ++i) m_sharpenKernel[i] = 0;
}

CFramePipeline::~CFramePipeline() { FreeWorkImages(); }

void CFramePipeline::FreeWorkImages() {
    if (m_pS1 != nullptr) FreeImage(m_pS1);
    if (m_pG != nullptr) FreeImage(m_pG);
    if (m_pA != nullptr) FreeImage(m_pA);
    if (m_pB != nullptr) FreeImage(m_pB);
    m_pS1 = m_pG = m_pA = m_pB = nullptr;
    m_stepS1 = m_stepG = m_stepA = m_stepB = 0;
}

BOOL CFramePipeline::HasWorkImages() const {
    return (m_pS1 != nullptr && m_pG != nullptr && m_pA != nullptr && m_pB != nullptr) ? TRUE : FALSE;
}

HRESULT CFramePipeline::AllocateWorkImages(LONG width, LONG height) {
    if (width < 0) width = -width;
    if (height < 0) height = -height;
    if (width == m_allocatedWidth && height == m_allocatedHeight && HasWorkImages()) return S_FALSE;

    FreeWorkImages();
    m_allocatedWidth = width;
    m_allocatedHeight = height;
    m_pS1 = AllocImageGray8(width, height, &m_stepS1);
    m_pG = AllocImageGray8(width, height, &m_stepG);
    m_pA = AllocImageRgb8(width, height, &m_stepA);
    m_pB = AllocImageRgb8(width, height, &m_stepB);
    if (!HasWorkImages()) {
        // Leave nothing that a later frame could take for a usable buffer,
        // and no size that would make the next type of this size skip the
        // allocation.
        FreeWorkImages();
        m_allocatedWidth = 0;
        m_allocatedHeight = 0;
        return E_OUTOFMEMORY;
    }
    m_region = ImageRegion{0, 0, width, height};
    m_size = ImageSize{width, height};
    m_innerSize = ImageSize{width - 2, height - 2};
    m_maskSize = ImageSize{3, 3};
    m_anchor = ImagePoint{1, 1};
    return S_OK;
}

const BYTE* CFramePipeline::WorkImage(LONG place, int32_t* step) const {
    switch (place) {
        case PlaceS1: *step = m_stepS1; return m_pS1;
        case PlaceGrey: *step = m_stepG; return m_pG;
        case PlaceA: *step = m_stepA; return m_pA;
        case PlaceB: *step = m_stepB; return m_pB;
        default: *step = 0; return nullptr;
    }
}

void CFramePipeline::FillSharpenKernel(LONG sharpness) {
    for (int i = 0; i < 9; ++i) m_sharpenKernel[i] = -sharpness;
    m_sharpenKernel[4] = 8 * sharpness + kSharpenDivisor;
}

void CFramePipeline::BuildColorMatrix(LONG brightness, LONG contrast, LONG hue, LONG saturation) {
    const double b = brightness / 100.0;
    const double k = contrast / 100.0;
    const double s = saturation / 100.0;
    const double t = hue * 0.017453292519943295;
    static const double Y[3] = {0.299, 0.587, 0.114};
    static const double U[3] = {-0.147, -0.289, 0.436};
    static const double V[3] = {0.615, -0.515, -0.1};
    const double cosT = cos(t);
    const double sinT = sin(t);
    double a[3], bw[3], c[3];
    for (int j = 0; j < 3; ++j) {
        const double u = (U[j] * cosT - V[j] * sinT) * s;
        const double v = (U[j] * sinT + V[j] * cosT) * s;
        a[j] = Y[j] + v * 1.1402508551881414;
        c[j] = Y[j] + u * 2.032520325203252;
    }
    for (int j = 0; j < 3; ++j) bw[j] = (Y[j] - 0.299 * a[j] - 0.114 * c[j]) / 0.587;
    const double offset = -128.0 * k + 128.0 + 256.0 * b;
    for (int j = 0; j < 3; ++j) {
        m_colorMatrix[j] = static_cast<float>(k * a[j]);
        m_colorMatrix[4 + j] = static_cast<float>(k * bw[j]);
        m_colorMatrix[8 + j] = static_cast<float>(k * c[j]);
    }
    m_colorMatrix[3] = m_colorMatrix[7] = m_colorMatrix[11] = static_cast<float>(offset);
}

namespace {

// The outermost ring's part in rows first..end-1 of a width x height image:
// the first and the last row whole, of every other row its first and last
// pixel.
void CopyBorderBand(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width, LONG height, LONG channels,
                    LONG first, LONG end) {
    if (width <= 0 || height <= 0) return;
    const LONG last = channels * (width - 1);
    for (LONG y = first; y < end; ++y) {
        const BYTE* s = src + y * srcStep;
        BYTE* d = dst + y * dstStep;
        if (y == 0 || y == height - 1) {
            memcpy(d, s, channels * width);
        } else {
            memcpy(d, s, channels);
            memcpy(d + last, s + last, channels);
        }
    }
}

// Rows a band holds. Sixteen rows of a 2048-pixel colour frame are 96 KB a
// work image: A and B together stay in a core's own cache.
const LONG kBandRows = 16;

}  // namespace

void CFramePipeline::CopyBorderGray(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width,
                                    LONG height) {
    CopyBorderBand(dst, dstStep, src, srcStep, width, height, 1, 0, height);
}

void CFramePipeline::CopyBorderRgb(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width,
                                   LONG height) {
    CopyBorderBand(dst, dstStep, src, srcStep, width, height, 3, 0, height);
}

// The writing primitives by result place and output index (ARGB32, RGB32,
// RGB24, RGB8); null where a converter writes nothing.
CFramePipeline::Writer CFramePipeline::ColorWriter(LONG place, LONG outputIndex) {
    const BOOL grey = place == PlaceGrey ? TRUE : FALSE;
    if (!grey && place != PlaceA && place != PlaceB) return NULL;
    switch (outputIndex) {
        case 0:
        case 1: return grey ? &ConvertGrayToRgbx8 : &ConvertRgbToRgbx8;
        case 2: return grey ? &ConvertGrayToRgb8 : &CopyRgb8;
        case 3: return grey ? &CopyGray8 : NULL;
        default: return NULL;
    }
}

CFramePipeline::Writer CFramePipeline::MonoWriter(LONG outputIndex) {
    switch (outputIndex) {
        case 0:
        case 1: return &ConvertGrayToRgbx8;
        case 2: return &ConvertGrayToRgb8;
        case 3: return &CopyGray8;
        default: return NULL;
    }
}

void CFramePipeline::SharpenRows(const BYTE* src, LONG srcStep, BYTE* dst, LONG dstStep, LONG channels, LONG first,
                                 LONG end) {
    const LONG width = m_size.width;
    const LONG height = m_size.height;
    // The kernel needs a neighbour on every side: the filter leaves out the
    // outermost ring, which comes unsharpened from the source.
    const LONG top = first > 1 ? first : 1;
    const LONG bottom = end < height - 1 ? end : height - 1;
    if (bottom > top && width > 2) {
        const ImageSize inner = {width - 2, bottom - top};
        if (channels == 3) {
            (void)FilterKernelRgb8(src + top * srcStep + 3, srcStep, dst + top * dstStep + 3, dstStep, inner,
                                   m_sharpenKernel, m_maskSize, m_anchor, kSharpenDivisor);
        } else {
            (void)FilterKernelGray8(src + top * srcStep + 1, srcStep, dst + top * dstStep + 1, dstStep, inner,
                                    m_sharpenKernel, m_maskSize, m_anchor, kSharpenDivisor);
        }
    }
    CopyBorderBand(dst, dstStep, src, srcStep, width, height, channels, first, end);
}

// Every writer stores frame-size rows from the start of the output buffer,
// |outStep| apart: top-down in memory whatever the output's orientation.
// A result to be flipped is read from its last row upward.
void CFramePipeline::WriteRows(const Output& output, const BYTE* base, LONG step, LONG first, LONG end) const {
    if (output.write == NULL || end <= first) return;
    const ImageSize rows = {m_size.width, end - first};
    if (m_flipOnWrite && m_size.height > 1) {
        (void)output.write(base + (end - 1) * step, -step, output.first + (m_size.height - end) * output.step,
                           output.step, rows);
    } else {
        (void)output.write(base + first * step, step, output.first + first * output.step, output.step, rows);
    }
}

LONG CFramePipeline::RunColorFrame(const BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block,
                                   BOOL forceGrey, LONG outputIndex, BYTE* out, BOOL* written) {
    FrameControls controls = ReadFrameControls(block, outStep);
    if (forceGrey) controls.ColorEnable = 0;

    const BOOL matrix = (controls.Brightness != kDefaultBrightness || controls.Contrast != kDefaultContrast ||
                         controls.Hue != kDefaultHue || controls.Saturation != kDefaultSaturation)
                            ? TRUE
                            : FALSE;
    if (matrix) BuildColorMatrix(controls.Brightness, controls.Contrast, controls.Hue, controls.Saturation);
    const BOOL sharpen = controls.Sharpness != 0 ? TRUE : FALSE;
    if (sharpen) FillSharpenKernel(controls.Sharpness);
    const BOOL grey = controls.ColorEnable != 1 ? TRUE : FALSE;
    const LONG place = grey ? PlaceGrey : (sharpen ? PlaceB : PlaceA);
    // The colour result before any grey conversion.
    BYTE* const colour = sharpen ? m_pB : m_pA;
    const int32_t colourStep = sharpen ? m_stepB : m_stepA;
    BYTE* const result = grey ? m_pG : colour;
    const int32_t resultStep = grey ? m_stepG : colourStep;

    Output output = {out != NULL ? ColorWriter(place, outputIndex) : NULL, out, AbsStep(outStep)};
    if (written != NULL) *written = output.write != NULL ? TRUE : FALSE;
    m_flipOnWrite = controls.Flip;

    // An RGB24 output has A's layout: an unsharpened colour result is made
    // in the output's own rows (flipped by writing them last first), which
    // saves copying it there from A.
    const BOOL direct = (output.write == &CopyRgb8 && place == PlaceA) ? TRUE : FALSE;

    const LONG width = m_size.width;
    const LONG height = m_size.height;
    LONG done = 0;  // result rows finished and written
    for (LONG y0 = 0; y0 < height; y0 += kBandRows) {
        const LONG y1 = height - y0 > kBandRows ? y0 + kBandRows : height;
        const ImageSize band = {width, y1 - y0};
        BYTE* a = m_pA + y0 * m_stepA;  // the band's first row in memory
        BYTE* first = a;                // the band's row y0
        int32_t step = m_stepA;         // from row y0 to row y0 + 1
        if (direct) {
            const LONG outRow = output.step;
            const BOOL flip = (m_flipOnWrite && height > 1) ? TRUE : FALSE;
            a = output.first + (flip ? height - y1 : y0) * outRow;
            first = output.first + (flip ? height - 1 - y0 : y0) * outRow;
            step = flip ? -outRow : outRow;
        }
        const int32_t aStep = direct ? output.step : m_stepA;

        // The cell pattern is the same for every subtype: for B1BG frames it
        // puts the first sample (blue) in channel 0, the first byte of a
        // Windows RGB pixel.
        const ImageRegion region = {0, y0, width, y1 - y0};
        (void)DemosaicBayer(image, region, m_size, imageStep, first, step, BayerRGGB, 0);
        if (controls.Gamma == 1) {
            (void)ApplyGammaForward(a, aStep, band);
        } else if (controls.Gamma == 2) {
            (void)ApplyGammaInverse(a, aStep, band);
        }
        if (matrix) (void)ApplyColorMatrix(a, aStep, band, m_colorMatrix);
        if (direct) {
            if (controls.Mirror) (void)MirrorRgb8(a, aStep, band, MirrorLeftRight);
            done = y1;
            continue;
        }

        // A sharpened row needs the row below it, so the band's last row is
        // finished with the next band (unless it is the frame's last).
        const LONG end = (sharpen && y1 < height) ? y1 - 1 : y1;
        if (end <= done) continue;
        const ImageSize rows = {width, end - done};
        if (sharpen) SharpenRows(m_pA, m_stepA, m_pB, m_stepB, 3, done, end);
        if (grey) (void)ConvertRgbToGray(colour + done * colourStep, colourStep, m_pG + done * m_stepG, m_stepG, rows);
        // Left-right in place; top-bottom by writing the rows last first,
        // which gives the same picture without a pass over the image.
        if (controls.Mirror) {
            if (grey) {
                (void)MirrorGray8(result + done * resultStep, resultStep, rows, MirrorLeftRight);
            } else {
                (void)MirrorRgb8(result + done * resultStep, resultStep, rows, MirrorLeftRight);
            }
        }
        WriteRows(output, result, resultStep, done, end);
        done = end;
    }
    return place;
}

LONG CFramePipeline::ProcessColorFrame(const BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block,
                                       BOOL forceGrey) {
    const LONG place = RunColorFrame(image, imageStep, outStep, block, forceGrey, 0, NULL, NULL);
    // Without an output to write it in reverse, the flip is a pass of its own.
    if (m_flipOnWrite) {
        if (place == PlaceGrey) {
            (void)MirrorGray8(m_pG, m_stepG, m_size, MirrorTopBottom);
        } else if (place == PlaceB) {
            (void)MirrorRgb8(m_pB, m_stepB, m_size, MirrorTopBottom);
        } else {
            (void)MirrorRgb8(m_pA, m_stepA, m_size, MirrorTopBottom);
        }
    }
    return place;
}

// Gamma and then brightness and contrast map each byte through a table, so
// the two are one table, built by running both steps over the 256 values.
BOOL CFramePipeline::BuildMonoTable(const FrameControls& controls) {
    const BOOL gamma = (controls.Gamma == 1 || controls.Gamma == 2) ? TRUE : FALSE;
    const BOOL levels = (controls.Brightness != kDefaultBrightness || controls.Contrast != kDefaultContrast) ? TRUE
                                                                                                          : FALSE;
    if (!gamma && !levels) return FALSE;
    // 86 three-byte pixels: the gamma steps take three-channel rows.
    BYTE table[258];
    for (int v = 0; v < 258; ++v) table[v] = static_cast<BYTE>(v);
    if (controls.Gamma == 1) {
        (void)ApplyGammaForward(table, 258, ImageSize{86, 1});
    } else if (controls.Gamma == 2) {
        (void)ApplyGammaInverse(table, 258, ImageSize{86, 1});
    }
    if (levels) {
        const int32_t points[2] = {0, 255};
        const int32_t values[2] = {
            ((0 - 128) * controls.Contrast + 256 * controls.Brightness + 12800) / 100,
            ((255 - 128) * controls.Contrast + 256 * controls.Brightness + 12800) / 100,
        };
        (void)LutLinearGray8InPlace(table, 256, ImageSize{256, 1}, values, points, 2);
    }
    // Levels 0..256 make every segment one entry wide, so each entry takes
    // its value as it stands.
    for (int k = 0; k < 256; ++k) {
        m_tableLevels[k] = k;
        m_tableValues[k] = table[k];
    }
    m_tableLevels[256] = 256;
    m_tableValues[256] = table[255];
    return TRUE;
}

LONG CFramePipeline::RunMonoFrame(BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block,
                                  LONG outputIndex, BYTE* out, BOOL* written) {
    const FrameControls controls = ReadFrameControls(block, outStep);
    const BOOL table = BuildMonoTable(controls);
    const BOOL sharpen = controls.Sharpness != 0 ? TRUE : FALSE;
    if (sharpen) FillSharpenKernel(controls.Sharpness);
    const LONG place = sharpen ? PlaceS1 : PlaceInput;
    BYTE* const result = sharpen ? m_pS1 : image;
    const LONG resultStep = sharpen ? m_stepS1 : imageStep;

    Output output = {out != NULL ? MonoWriter(outputIndex) : NULL, out, AbsStep(outStep)};
    if (written != NULL) *written = output.write != NULL ? TRUE : FALSE;
    m_flipOnWrite = controls.Flip;

    const LONG width = m_size.width;
    const LONG height = m_size.height;
    // A frame with nothing to do is only written: one band.
    const LONG bandRows = (table || sharpen || controls.Mirror) ? kBandRows : height;
    LONG done = 0;
    for (LONG y0 = 0; y0 < height; y0 += bandRows) {
        const LONG y1 = height - y0 > bandRows ? y0 + bandRows : height;
        if (table) {
            (void)LutLinearGray8InPlace(image + y0 * imageStep, imageStep, ImageSize{width, y1 - y0}, m_tableValues,
                                        m_tableLevels, 257);
        }
        const LONG end = (sharpen && y1 < height) ? y1 - 1 : y1;
        if (end <= done) continue;
        if (sharpen) SharpenRows(image, imageStep, m_pS1, m_stepS1, 1, done, end);
        if (controls.Mirror) {
            (void)MirrorGray8(result + done * resultStep, resultStep, ImageSize{width, end - done}, MirrorLeftRight);
        }
        WriteRows(output, result, resultStep, done, end);
        done = end;
    }
    return place;
}

LONG CFramePipeline::ProcessMonoFrame(BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block) {
    const LONG place = RunMonoFrame(image, imageStep, outStep, block, 0, NULL, NULL);
    if (m_flipOnWrite) {
        if (place == PlaceS1) {
            (void)MirrorGray8(m_pS1, m_stepS1, m_size, MirrorTopBottom);
        } else {
            (void)MirrorGray8(image, imageStep, m_size, MirrorTopBottom);
        }
    }
    return place;
}

LONG CFramePipeline::WriteColor(BYTE* image, LONG imageStep, BYTE* out, LONG outStep, const PropertyBlock* block,
                                LONG outputIndex) {
    // An 8-bit palette output shows grey, whatever the frame's colour enable.
    BOOL written = FALSE;
    (void)RunColorFrame(image, imageStep, outStep, block, outputIndex == 3 ? TRUE : FALSE, outputIndex, out,
                        &written);
    return written ? CONVERTER_DELIVER : CONVERTER_DROP;
}

LONG CFramePipeline::WriteMono(BYTE* image, LONG imageStep, BYTE* out, LONG outStep, const PropertyBlock* block,
                               LONG outputIndex) {
    BOOL written = FALSE;
    (void)RunMonoFrame(image, imageStep, outStep, block, outputIndex, out, &written);
    return written ? CONVERTER_DELIVER : CONVERTER_DROP;
}

LONG CFramePipeline::WriteColorToArgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                        BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteColor(image, imageStep, out, outStep, block, 0);
}

LONG CFramePipeline::WriteColorToRgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                       BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteColor(image, imageStep, out, outStep, block, 1);
}

LONG CFramePipeline::WriteColorToRgb24(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                       BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteColor(image, imageStep, out, outStep, block, 2);
}

LONG CFramePipeline::WriteColorToRgb8(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                      BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteColor(image, imageStep, out, outStep, block, 3);
}

LONG CFramePipeline::WriteMonoToArgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                       BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteMono(image, imageStep, out, outStep, block, 0);
}

LONG CFramePipeline::WriteMonoToRgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                      BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteMono(image, imageStep, out, outStep, block, 1);
}

LONG CFramePipeline::WriteMonoToRgb24(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                      BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteMono(image, imageStep, out, outStep, block, 2);
}

LONG CFramePipeline::WriteMonoToRgb8(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                     BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteMono(image, imageStep, out, outStep, block, 3);
}
