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

void CFramePipeline::CopyBorderGray(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width,
                                    LONG height) {
    if (width <= 0 || height <= 0) return;
    memcpy(dst, src, width);
    memcpy(dst + (height - 1) * dstStep, src + (height - 1) * srcStep, width);
    for (LONG y = 1; y < height - 1; ++y) {
        dst[y * dstStep] = src[y * srcStep];
        dst[y * dstStep + width - 1] = src[y * srcStep + width - 1];
    }
}

void CFramePipeline::CopyBorderRgb(BYTE* dst, LONG dstStep, const BYTE* src, LONG srcStep, LONG width,
                                   LONG height) {
    if (width <= 0 || height <= 0) return;
    memcpy(dst, src, 3 * width);
    memcpy(dst + (height - 1) * dstStep, src + (height - 1) * srcStep, 3 * width);
    const LONG last = 3 * (width - 1);
    for (LONG y = 1; y < height - 1; ++y) {
        memcpy(dst + y * dstStep, src + y * srcStep, 3);
        memcpy(dst + y * dstStep + last, src + y * srcStep + last, 3);
    }
}

LONG CFramePipeline::ProcessColorFrame(const BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block,
                                       BOOL forceGrey) {
    FrameControls controls = ReadFrameControls(block, outStep);
    if (forceGrey) controls.ColorEnable = 0;

    // The cell pattern is the same for every subtype: for B1BG frames it puts
    // the first sample (blue) in channel 0, the first byte of a Windows RGB
    // pixel.
    (void)DemosaicBayer(image, m_region, m_size, imageStep, m_pA, m_stepA, BayerRGGB, 0);
    LONG place = PlaceA;

    if (controls.Gamma == 1) {
        (void)ApplyGammaForward(m_pA, m_stepA, m_size);
    } else if (controls.Gamma == 2) {
        (void)ApplyGammaInverse(m_pA, m_stepA, m_size);
    }

    if (controls.Brightness != kDefaultBrightness || controls.Contrast != kDefaultContrast ||
        controls.Hue != kDefaultHue || controls.Saturation != kDefaultSaturation) {
        BuildColorMatrix(controls.Brightness, controls.Contrast, controls.Hue, controls.Saturation);
        (void)ApplyColorMatrix(m_pA, m_stepA, m_size, m_colorMatrix);
    }

    if (controls.Sharpness != 0) {
        // The kernel needs a neighbour on every side, so the filter leaves
        // out the outermost ring, which then comes unsharpened from A.
        FillSharpenKernel(controls.Sharpness);
        (void)FilterKernelRgb8(m_pA + m_stepA + 3, m_stepA, m_pB + m_stepB + 3, m_stepB, m_innerSize,
                               m_sharpenKernel, m_maskSize, m_anchor, kSharpenDivisor);
        CopyBorderRgb(m_pB, m_stepB, m_pA, m_stepA, m_size.width, m_size.height);
        place = PlaceB;
    }

    if (controls.ColorEnable != 1) {
        const BYTE* colour = place == PlaceB ? m_pB : m_pA;
        const int32_t colourStep = place == PlaceB ? m_stepB : m_stepA;
        (void)ConvertRgbToGray(colour, colourStep, m_pG, m_stepG, m_size);
        place = PlaceGrey;
    }

    // Left-right in place; top-bottom by writing the rows last first, which
    // gives the same picture without a pass over the image.
    if (controls.Mirror) {
        if (place == PlaceGrey) {
            (void)MirrorGray8(m_pG, m_stepG, m_size, MirrorLeftRight);
        } else if (place == PlaceB) {
            (void)MirrorRgb8(m_pB, m_stepB, m_size, MirrorLeftRight);
        } else {
            (void)MirrorRgb8(m_pA, m_stepA, m_size, MirrorLeftRight);
        }
    }
    m_flipOnWrite = controls.Flip;
    return place;
}

LONG CFramePipeline::ProcessMonoFrame(BYTE* image, LONG imageStep, LONG outStep, const PropertyBlock* block) {
    const FrameControls controls = ReadFrameControls(block, outStep);
    LONG place = PlaceInput;

    if (controls.Gamma != 0) {
        // The gamma tables work on three-channel images: go through A and
        // take the first channel back.
        (void)ConvertGrayToRgb8(image, imageStep, m_pA, m_stepA, m_size);
        if (controls.Gamma == 1) {
            (void)ApplyGammaForward(m_pA, m_stepA, m_size);
        } else if (controls.Gamma == 2) {
            (void)ApplyGammaInverse(m_pA, m_stepA, m_size);
        }
        (void)ExtractFirstChannelRgb8(m_pA, m_stepA, image, imageStep, m_size);
    }

    if (controls.Brightness != kDefaultBrightness || controls.Contrast != kDefaultContrast) {
        const int32_t levels[2] = {0, 255};
        const int32_t values[2] = {
            ((0 - 128) * controls.Contrast + 256 * controls.Brightness + 12800) / 100,
            ((255 - 128) * controls.Contrast + 256 * controls.Brightness + 12800) / 100,
        };
        (void)LutLinearGray8InPlace(image, imageStep, m_size, values, levels, 2);
    }

    if (controls.Sharpness != 0) {
        FillSharpenKernel(controls.Sharpness);
        (void)FilterKernelGray8(image + imageStep + 1, imageStep, m_pS1 + m_stepS1 + 1, m_stepS1, m_innerSize,
                                m_sharpenKernel, m_maskSize, m_anchor, kSharpenDivisor);
        CopyBorderGray(m_pS1, m_stepS1, image, imageStep, m_size.width, m_size.height);
        place = PlaceS1;
    }

    if (controls.Mirror) {
        if (place == PlaceS1) {
            (void)MirrorGray8(m_pS1, m_stepS1, m_size, MirrorLeftRight);
        } else {
            (void)MirrorGray8(image, imageStep, m_size, MirrorLeftRight);
        }
    }
    m_flipOnWrite = controls.Flip;
    return place;
}

// Every writer stores frame-size rows from the start of the output buffer,
// |outStep| apart: top-down in memory whatever the output's orientation.
// A result to be flipped is read from its last row upward.

CFramePipeline::Rows CFramePipeline::ResultRows(LONG place, BYTE* image, LONG imageStep) const {
    Rows rows = {NULL, 0};
    switch (place) {
        case PlaceInput: rows.first = image; rows.step = imageStep; break;
        case PlaceS1: rows.first = m_pS1; rows.step = m_stepS1; break;
        case PlaceGrey: rows.first = m_pG; rows.step = m_stepG; break;
        case PlaceA: rows.first = m_pA; rows.step = m_stepA; break;
        case PlaceB: rows.first = m_pB; rows.step = m_stepB; break;
        default: return rows;
    }
    if (m_flipOnWrite && rows.first != NULL && m_size.height > 1) {
        rows.first += (m_size.height - 1) * rows.step;
        rows.step = -rows.step;
    }
    return rows;
}

LONG CFramePipeline::WriteColorToRgbx(BYTE* image, LONG imageStep, BYTE* out, LONG outStep,
                                      const PropertyBlock* block) {
    const LONG place = ProcessColorFrame(image, imageStep, outStep, block, FALSE);
    const Rows rows = ResultRows(place, image, imageStep);
    switch (place) {
        case PlaceA:
        case PlaceB:
            (void)ConvertRgbToRgbx8(rows.first, rows.step, out, AbsStep(outStep), m_size);
            return CONVERTER_DELIVER;
        case PlaceGrey:
            (void)ConvertGrayToRgbx8(rows.first, rows.step, out, AbsStep(outStep), m_size);
            return CONVERTER_DELIVER;
        default:
            return CONVERTER_DROP;
    }
}

LONG CFramePipeline::WriteColorToArgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                        BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteColorToRgbx(image, imageStep, out, outStep, block);
}

LONG CFramePipeline::WriteColorToRgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                       BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteColorToRgbx(image, imageStep, out, outStep, block);
}

LONG CFramePipeline::WriteColorToRgb24(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                       BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    const LONG place = ProcessColorFrame(image, imageStep, outStep, block, FALSE);
    const Rows rows = ResultRows(place, image, imageStep);
    switch (place) {
        case PlaceA:
        case PlaceB:
            (void)CopyRgb8(rows.first, rows.step, out, AbsStep(outStep), m_size);
            return CONVERTER_DELIVER;
        case PlaceGrey:
            (void)ConvertGrayToRgb8(rows.first, rows.step, out, AbsStep(outStep), m_size);
            return CONVERTER_DELIVER;
        default:
            return CONVERTER_DROP;
    }
}

LONG CFramePipeline::WriteColorToRgb8(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                      BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    // An 8-bit palette output shows grey, whatever the frame's colour enable.
    const LONG place = ProcessColorFrame(image, imageStep, outStep, block, TRUE);
    if (place != PlaceGrey) return CONVERTER_DROP;
    const Rows rows = ResultRows(place, image, imageStep);
    (void)CopyGray8(rows.first, rows.step, out, AbsStep(outStep), m_size);
    return CONVERTER_DELIVER;
}

LONG CFramePipeline::WriteMonoToRgbx(BYTE* image, LONG imageStep, BYTE* out, LONG outStep,
                                     const PropertyBlock* block) {
    const LONG place = ProcessMonoFrame(image, imageStep, outStep, block);
    if (place != PlaceInput && place != PlaceS1) return CONVERTER_DROP;
    const Rows rows = ResultRows(place, image, imageStep);
    (void)ConvertGrayToRgbx8(rows.first, rows.step, out, AbsStep(outStep), m_size);
    return CONVERTER_DELIVER;
}

LONG CFramePipeline::WriteMonoToArgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                       BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteMonoToRgbx(image, imageStep, out, outStep, block);
}

LONG CFramePipeline::WriteMonoToRgb32(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                      BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    return WriteMonoToRgbx(image, imageStep, out, outStep, block);
}

LONG CFramePipeline::WriteMonoToRgb24(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                      BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    const LONG place = ProcessMonoFrame(image, imageStep, outStep, block);
    if (place != PlaceInput && place != PlaceS1) return CONVERTER_DROP;
    const Rows rows = ResultRows(place, image, imageStep);
    (void)ConvertGrayToRgb8(rows.first, rows.step, out, AbsStep(outStep), m_size);
    return CONVERTER_DELIVER;
}

LONG CFramePipeline::WriteMonoToRgb8(LONG width, LONG height, BYTE* image, LONG imageStep, const BYTE* imageStart,
                                     BYTE* out, LONG outStep, BYTE* outStart, const PropertyBlock* block) {
    UNREFERENCED_PARAMETER(width);
    UNREFERENCED_PARAMETER(height);
    UNREFERENCED_PARAMETER(imageStart);
    UNREFERENCED_PARAMETER(outStart);
    const LONG place = ProcessMonoFrame(image, imageStep, outStep, block);
    if (place != PlaceInput && place != PlaceS1) return CONVERTER_DROP;
    const Rows rows = ResultRows(place, image, imageStep);
    (void)CopyGray8(rows.first, rows.step, out, AbsStep(outStep), m_size);
    return CONVERTER_DELIVER;
}
