// Homogeneity-directed demosaic: the region split and the border pass.
// The interior pass is in demosaic_homogeneity_interior.cpp.
#include "src/internal/build.h"

#include "kernels/demosaic_homogeneity.h"
#include "kernels/demosaic_homogeneity_rows.h"
#include "kernels/demosaic_homogeneity_vector.h"

namespace IMAGING_BUILD {
namespace {

using homogeneity::KindOfRow;
using homogeneity::Max;
using homogeneity::Min;
using homogeneity::ReflectedSource;
using homogeneity::RowKind;
using homogeneity::WorkRing;

// Phase of sample (0, 0) for each BayerPattern.
constexpr MosaicPhase kPatternPhase[4] = {
    MosaicPhaseB,     // 0 B G / G R
    MosaicPhaseR,     // 1 R G / G B
    MosaicPhaseGInB,  // 2 G B / R G
    MosaicPhaseGInR,  // 3 G R / B G
};

// With the phase numbering of the per-phase kernels below (R 0, G-in-B 1, B 2, G-in-R 3), an odd
// column XORs 3 and an odd row XORs 1; e.g. origin R at (1, 1) gives 0 ^ 3 ^ 1 = 2, B, as in R G /
// G B.
MosaicPhase PhaseAt(MosaicPhase origin, int32_t x, int32_t y) {
    return origin ^ ((x & 1) != 0 ? 3 : 0) ^ ((y & 1) != 0 ? 1 : 0);
}

// One strip, rows streamed as in the interior, every read reflected. The
// phase is fixed per kernel so that each row's site kinds are known from
// its parity alone.
template <MosaicPhase Phase>
void StripPass(const uint8_t* src, int32_t srcStep, const ImageRegion* strip, uint8_t* dst, int32_t dstStep,
               uint8_t* work, int32_t workStep, int32_t maxX, int32_t maxY) {
    const int32_t x = strip->x, y = strip->y, w = strip->width, h = strip->height;
    const ReflectedSource source{src, srcStep, maxX, maxY};
    const WorkRing ring{work, workStep, y};
    // Entries whose reads stay inside the image without reflection (green
    // reads 2 columns each side, colour 1) go through the vector rows.
    const int32_t greenFrom = Max(0, 5 - x), greenTo = Min(w + 6, maxX + 2 - x);
    // Entry j is column x - 3 + j. A vector green entry reads 2 columns each side, so column x - 5
    // + j >= 0 bounds greenFrom and the last entry's column + 2 <= maxX bounds greenTo; colour
    // reads 1 column each side from entry 1, which gives its bounds the same way. E.g. x = 0:
    // green vectors start at entry 5, colour ones at 4.
    const int32_t colourFrom = Max(1, 4 - x), colourTo = Min(w + 5, maxX + 3 - x);
    auto sample = [&](int32_t row, int32_t j) { return source.Row(row) + (x - 3 + j); };
    // Each t computes green row t, colour row t - 1 (reads green t - 2 to t), differences t - 2
    // (colour t - 3 to t - 1) and output t - 3 (differences t - 4 to t - 2); running t from y - 3
    // to y + h + 2 makes each stage cover exactly the rows the next one reads, ending with output
    // row y + h - 1.
    for (int32_t t = y - 3; t <= y + h + 2; ++t) {
        const RowKind greenKind = KindOfRow(Phase, t - y);
        // A vector block is 8 entries, so a shorter unreflected span is left wholly to the scalar
        // routine.
        if (greenTo - greenFrom >= 8) {
            homogeneity::GreenRowScalar(source, ring, x, greenKind, t, 0, greenFrom);
            const uint8_t* rows[5] = {sample(t - 2, greenFrom), sample(t - 1, greenFrom), sample(t, greenFrom),
                                      sample(t + 1, greenFrom), sample(t + 2, greenFrom)};
            // The vector routine counts entries from greenFrom, so an odd greenFrom flips the
            // row's green parity.
            homogeneity::GreenRowVector(rows, ring.GreenV(t) + greenFrom, ring.GreenH(t) + greenFrom,
                                        greenTo - greenFrom, greenKind.greenParity ^ (greenFrom & 1));
            homogeneity::GreenRowScalar(source, ring, x, greenKind, t, greenTo, w + 6);
        } else {
            homogeneity::GreenRowScalar(source, ring, x, greenKind, t, 0, w + 6);
        }
        const int32_t tc = t - 1;
        if (tc >= y - 2) {
            const RowKind kind = KindOfRow(Phase, tc - y);
            if (colourTo - colourFrom >= 8) {
                homogeneity::ColourRowScalar(source, ring, x, kind, tc, 1, colourFrom);
                const uint8_t* rows[3] = {sample(tc - 1, colourFrom), sample(tc, colourFrom),
                                          sample(tc + 1, colourFrom)};
                homogeneity::ColourRowAt(ring, rows, tc, kind, colourFrom, colourTo - colourFrom);
                homogeneity::ColourRowScalar(source, ring, x, kind, tc, colourTo, w + 5);
            } else {
                homogeneity::ColourRowScalar(source, ring, x, kind, tc, 1, w + 5);
            }
        }
        if (t - 2 >= y - 1) homogeneity::DiffRow(ring, t - 2, w);
        if (t - 3 >= y) homogeneity::OutputRow(ring, t - 3, w, dst + static_cast<ptrdiff_t>(t - 3 - y) * dstStep);
    }
}

}  // namespace

void DemosaicHomogeneityStripPhase0(const uint8_t* src, int32_t srcStep, const ImageRegion* strip, uint8_t* dst,
                                    int32_t dstStep, uint8_t* work, int32_t workStep, int32_t maxX, int32_t maxY) {
    StripPass<MosaicPhaseR>(src, srcStep, strip, dst, dstStep, work, workStep, maxX, maxY);
}

void DemosaicHomogeneityStripPhase1(const uint8_t* src, int32_t srcStep, const ImageRegion* strip, uint8_t* dst,
                                    int32_t dstStep, uint8_t* work, int32_t workStep, int32_t maxX, int32_t maxY) {
    StripPass<MosaicPhaseGInB>(src, srcStep, strip, dst, dstStep, work, workStep, maxX, maxY);
}

void DemosaicHomogeneityStripPhase2(const uint8_t* src, int32_t srcStep, const ImageRegion* strip, uint8_t* dst,
                                    int32_t dstStep, uint8_t* work, int32_t workStep, int32_t maxX, int32_t maxY) {
    StripPass<MosaicPhaseB>(src, srcStep, strip, dst, dstStep, work, workStep, maxX, maxY);
}

void DemosaicHomogeneityStripPhase3(const uint8_t* src, int32_t srcStep, const ImageRegion* strip, uint8_t* dst,
                                    int32_t dstStep, uint8_t* work, int32_t workStep, int32_t maxX, int32_t maxY) {
    StripPass<MosaicPhaseGInR>(src, srcStep, strip, dst, dstStep, work, workStep, maxX, maxY);
}

void DemosaicHomogeneityStrip(const uint8_t* src, int32_t srcStep, const ImageRegion* strip, uint8_t* dst,
                              int32_t dstStep, uint8_t* work, int32_t workStep, MosaicPhase phase, int32_t maxX,
                              int32_t maxY) {
    const ImageRegion copy = *strip;
    // Each phase has its own compiled kernel; any value not matched by a case goes to the G-in-R
    // one.
    switch (phase) {
    case MosaicPhaseR:
        DemosaicHomogeneityStripPhase0(src, srcStep, &copy, dst, dstStep, work, workStep, maxX, maxY);
        break;
    case MosaicPhaseGInB:
        DemosaicHomogeneityStripPhase1(src, srcStep, &copy, dst, dstStep, work, workStep, maxX, maxY);
        break;
    case MosaicPhaseB:
        DemosaicHomogeneityStripPhase2(src, srcStep, &copy, dst, dstStep, work, workStep, maxX, maxY);
        break;
    default:
        DemosaicHomogeneityStripPhase3(src, srcStep, &copy, dst, dstStep, work, workStep, maxX, maxY);
        break;
    }
}

LibStatus SplitHomogeneityRegion(const uint8_t* src, ImageRegion* roi, ImageSize size, int32_t srcStep, uint8_t* dst,
                                 int32_t dstStep, BayerPattern pattern, uint8_t* work, int32_t workStep) {
    const int32_t W = size.width, H = size.height;
    // Clip: a negative origin moves to 0 and keeps the width or height.
    roi->x = Max(roi->x, 0);
    roi->y = Max(roi->y, 0);
    roi->width = Min(roi->width, W - roi->x);
    roi->height = Min(roi->height, H - roi->y);
    if (roi->width <= 0 || roi->height <= 0) return StatusOk;
    const int32_t x = roi->x, y = roi->y, w = roi->width, h = roi->height;

    // The interior keeps 5 pixels from every edge, starts on a phase-0 pixel
    // and has an even width and height.
    const MosaicPhase origin = kPatternPhase[pattern];
    // Bounds from a 5-pixel margin on every side; iw or ih may come out zero or negative for small
    // images or for regions near an edge.
    const int32_t x0 = Max(x, 5), y0 = Max(y, 5);
    int32_t iw = Min(x + w, W - 5) - x0;
    int32_t ih = Min(y + h, H - 5) - y0;
    MosaicPhase p = PhaseAt(origin, x0, y0);
    int32_t X = x0, Y = y0;
    // B and G-in-R sit one column from R and G-in-B, so one step right with XOR 3 leaves R or
    // G-in-B, and G-in-B then takes one step down. E.g. a 20 x 20 image, full region, pattern 1:
    // (5, 5) is B, so X = 6, the phase becomes G-in-B, Y = 6, iw = ih = 9, and IW = IH = 8.
    if (p == MosaicPhaseB || p == MosaicPhaseGInR) {
        X = x0 + 1;
        iw -= 1;
        p ^= 3;
    }
    if (p == MosaicPhaseGInB) {
        Y = y0 + 1;
        ih -= 1;
    }
    // Rounding down to even only widens the far margins and gives the interior pass whole row
    // pairs; a negative odd count stays negative.
    const int32_t IW = iw & ~1, IH = ih & ~1;

    // Output pointer of pixel (col, row): dst is the clipped region's top-left, 3 bytes per pixel.
    auto at = [&](int32_t col, int32_t row) {
        return dst + static_cast<ptrdiff_t>(row - y) * dstStep + static_cast<ptrdiff_t>(col - x) * 3;
    };
    if (IW > 0 && IH > 0) {
        const ImageRegion rect{X, Y, IW, IH};
        DemosaicHomogeneityInterior(src, srcStep, &rect, at(X, Y), dstStep, work, workStep);
    }
    auto strip = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {  // half-open
        if (right <= left || bottom <= top) return;
        const ImageRegion r{left, top, right - left, bottom - top};
        DemosaicHomogeneityStrip(src, srcStep, &r, at(left, top), dstStep, work, workStep,
                                 PhaseAt(origin, left, top), W - 1, H - 1);
    };
    // Top and bottom strips take the full region width, left and right ones only the interior's
    // rows; in the example above they are rows 0-5, rows 14-19, and columns 0-5 and 14-19 of rows
    // 6-13.
    strip(x, y, x + w, Min(Y, y + h));
    strip(x, Max(Y + IH, y), x + w, y + h);
    if (IH > 0) {
        strip(x, Y, Min(X, x + w), Y + IH);
        strip(Max(X + IW, x), Y, x + w, Y + IH);
    }
    return StatusOk;
}

}  // namespace IMAGING_BUILD
