// Edge-sensing Bayer demosaic, compiled once per processor build: the work
// split over a clipped region, the border rule with reflected neighbours,
// and the interior rule, whose vector steps take 16 output pixels.
//
// A row of the interior alternates green sites with sites of the row's own
// colour C (red or blue); the rows above and below alternate green with the
// other colour D. Around a C site:
//
//              C(x, y-2)
//       D      G(x, y-1)      D
//  C(x-2)  G(x-1)  [C]  G(x+1)  C(x+2)
//       D      G(x, y+1)      D
//              C(x, y+2)
//
// A step handles 8 (green, colour) pairs: each row is loaded at x-2, x and
// x+2 and split into its even and odd columns as 16-bit lanes, so every
// neighbour of the 8 pairs is one lane-aligned vector.
#include "src/internal/build.h"

#include <cstddef>

#include "kernels/demosaic_bayer.h"
#include "kernels/rgb_planes.h"

namespace IMAGING_BUILD {
namespace {

enum SiteColour : int { kRed = 0, kGreen = 1, kBlue = 2 };

// Colour of each position of the cell that starts at an even row and column:
// [pattern][row & 1][column & 1].
constexpr int kCell[4][2][2] = {
    {{kBlue, kGreen}, {kGreen, kRed}},
    {{kRed, kGreen}, {kGreen, kBlue}},
    {{kGreen, kBlue}, {kRed, kGreen}},
    {{kGreen, kRed}, {kBlue, kGreen}},
};

int Avg2(int a, int b) { return (a + b + 1) >> 1; }
int Avg4(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

// Neighbours one step outside the image read the sample one step inside on
// the other side; with a 2-wide image both of these land on the edge pair.
int32_t Reflect(int32_t i, int32_t n) { return i < 0 ? 1 : (i >= n ? n - 2 : i); }

struct Neighbourhood {
    int c, up, down, left, right, ul, ur, dl, dr;
};

void WritePixel(int site, int rowOther, const Neighbourhood& n, int green, uint8_t* out) {
    switch (site) {
    case kRed:
        out[0] = static_cast<uint8_t>(n.c);
        out[1] = static_cast<uint8_t>(green);
        out[2] = static_cast<uint8_t>(Avg4(n.ul, n.ur, n.dl, n.dr));
        break;
    case kBlue:
        out[0] = static_cast<uint8_t>(Avg4(n.ul, n.ur, n.dl, n.dr));
        out[1] = static_cast<uint8_t>(green);
        out[2] = static_cast<uint8_t>(n.c);
        break;
    default: {
        // A green site takes the colour of its row from left and right, the
        // other colour from above and below.
        const int horizontal = Avg2(n.left, n.right);
        const int vertical = Avg2(n.up, n.down);
        out[0] = static_cast<uint8_t>(rowOther == kRed ? horizontal : vertical);
        out[1] = static_cast<uint8_t>(n.c);
        out[2] = static_cast<uint8_t>(rowOther == kRed ? vertical : horizontal);
        break;
    }
    }
}

int SiteAt(int32_t pattern, int32_t x, int32_t y) { return kCell[pattern][y & 1][x & 1]; }

void DemosaicBorderSpan(const uint8_t* src, ptrdiff_t srcStep, int32_t width, int32_t height,
                        int32_t pattern, int32_t y, int32_t xBegin, int32_t xEnd, uint8_t* dst) {
    const uint8_t* rowU = src + Reflect(y - 1, height) * srcStep;
    const uint8_t* rowC = src + static_cast<ptrdiff_t>(y) * srcStep;
    const uint8_t* rowD = src + Reflect(y + 1, height) * srcStep;
    for (int32_t x = xBegin; x < xEnd; ++x, dst += 3) {
        const int32_t xl = Reflect(x - 1, width);
        const int32_t xr = Reflect(x + 1, width);
        const Neighbourhood n{rowC[x], rowU[x], rowD[x], rowC[xl], rowC[xr],
                              rowU[xl], rowU[xr], rowD[xl], rowD[xr]};
        const int site = SiteAt(pattern, x, y);
        const int green = Avg4(n.up, n.down, n.left, n.right);
        WritePixel(site, SiteAt(pattern, x + 1, y), n, green, dst);
    }
}

void DemosaicInteriorSpan(const uint8_t* src, ptrdiff_t srcStep, int32_t pattern, int32_t y,
                          int32_t xBegin, int32_t xEnd, uint8_t* dst) {
    const uint8_t* rowC = src + static_cast<ptrdiff_t>(y) * srcStep;
    const uint8_t* rowU = rowC - srcStep;
    const uint8_t* rowD = rowC + srcStep;
    const uint8_t* rowUU = rowU - srcStep;
    const uint8_t* rowDD = rowD + srcStep;
    for (int32_t x = xBegin; x < xEnd; ++x, dst += 3) {
        const Neighbourhood n{rowC[x], rowU[x], rowD[x], rowC[x - 1], rowC[x + 1],
                              rowU[x - 1], rowU[x + 1], rowD[x - 1], rowD[x + 1]};
        const int site = SiteAt(pattern, x, y);
        int green = n.c;
        if (site != kGreen) {
            // Interpolate green along the direction in which the site's own
            // colour changes least.
            const int dv = rowUU[x] > rowDD[x] ? rowUU[x] - rowDD[x] : rowDD[x] - rowUU[x];
            const int dh = rowC[x - 2] > rowC[x + 2] ? rowC[x - 2] - rowC[x + 2] : rowC[x + 2] - rowC[x - 2];
            green = dv < dh ? Avg2(n.up, n.down)
                  : dh < dv ? Avg2(n.left, n.right)
                            : Avg4(n.up, n.left, n.right, n.down);
        }
        WritePixel(site, SiteAt(pattern, x + 1, y), n, green, dst);
    }
}

inline __m128i Even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
inline __m128i Odd(__m128i v) { return _mm_srli_epi16(v, 8); }
inline __m128i Avg2(__m128i a, __m128i b) { return _mm_avg_epu16(a, b); }
inline __m128i Avg4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
}
inline __m128i AbsDiff(__m128i a, __m128i b) {
    return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
}
// Rejoins the values of the even and the odd pixels into 16 bytes in order.
inline __m128i Join(__m128i even, __m128i odd) { return _mm_or_si128(even, _mm_slli_epi16(odd, 8)); }

inline __m128i Green(__m128i up, __m128i down, __m128i left, __m128i right, __m128i dv, __m128i dh) {
    const __m128i vertical = Avg2(up, down);
    const __m128i horizontal = Avg2(left, right);
    const __m128i both = Avg4(up, down, left, right);
    return Select(_mm_cmplt_epi16(dv, dh), vertical, Select(_mm_cmplt_epi16(dh, dv), horizontal, both));
}

// 16 pixels of the row rows[2] from column x (rows[0..4] are the rows y-2
// to y+2), as the three output channels. ColourFirst = 0: green sites at x,
// x+2, ...; 1: red or blue sites there.
template <int ColourFirst>
inline void Block16(const uint8_t* const* rows, int32_t x, bool redRow, __m128i out[3]) {
    const uint8_t* m2 = rows[0] + x;
    const uint8_t* m1 = rows[1] + x;
    const uint8_t* c = rows[2] + x;
    const uint8_t* p1 = rows[3] + x;
    const uint8_t* p2 = rows[4] + x;
    const __m128i cA = LoadU(c - 2), cB = LoadU(c), cC = LoadU(c + 2);
    const __m128i m1B = LoadU(m1), p1B = LoadU(p1), m2B = LoadU(m2), p2B = LoadU(p2);
    __m128i own, green, other;
    if constexpr (ColourFirst == 0) {
        const __m128i m1C = LoadU(m1 + 2), p1C = LoadU(p1 + 2);
        const __m128i cm1 = Odd(cA), c0 = Even(cB), c1 = Odd(cB), c2 = Even(cC), c3 = Odd(cC);
        const __m128i m1e = Even(m1B), p1e = Even(p1B);
        const __m128i g = Green(Odd(m1B), Odd(p1B), c0, c2, AbsDiff(Odd(m2B), Odd(p2B)), AbsDiff(cm1, c3));
        own = Join(Avg2(cm1, c1), c1);
        green = Join(c0, g);
        other = Join(Avg2(m1e, p1e), Avg4(m1e, Even(m1C), p1e, Even(p1C)));
    } else {
        const __m128i m1A = LoadU(m1 - 2), p1A = LoadU(p1 - 2);
        const __m128i cm2 = Even(cA), cm1 = Odd(cA), c0 = Even(cB), c1 = Odd(cB), c2 = Even(cC);
        const __m128i m1o = Odd(m1B), p1o = Odd(p1B);
        const __m128i g = Green(Even(m1B), Even(p1B), cm1, c1, AbsDiff(Even(m2B), Even(p2B)), AbsDiff(cm2, c2));
        own = Join(c0, Avg2(c0, c2));
        green = Join(g, c1);
        other = Join(Avg4(Odd(m1A), m1o, Odd(p1A), p1o), Avg2(m1o, p1o));
    }
    out[0] = redRow ? own : other;
    out[1] = green;
    out[2] = redRow ? other : own;
}

// One step of Rows interior rows from rows[2] on (rows[0..Rows+3] are the
// rows y-2 to y+Rows+1): everything is loaded and computed before anything
// is stored, so the second row reuses the loads the two share. The rows
// below the first alternate phase and colour.
template <int ColourFirst, int Rows>
inline void Step(const uint8_t* const* rows, int32_t x, bool redRow, uint8_t* const* dst, ptrdiff_t offset) {
    __m128i a[3], b[3];
    Block16<ColourFirst>(rows, x, redRow, a);
    if constexpr (Rows == 2) Block16<1 - ColourFirst>(rows + 1, x, !redRow, b);
    StoreRgb16(dst[0] + offset, a[0], a[1], a[2]);
    if constexpr (Rows == 2) StoreRgb16(dst[1] + offset, b[0], b[1], b[2]);
}

// Writes columns xBegin.. of one or two rows in whole steps and returns the
// column where the scalar rule has to take over (at most one pixel before
// xEnd). dst[k] is the output pixel of column xBegin in row rows[2 + k].
template <int ColourFirst, int Rows>
int32_t InteriorSteps(const uint8_t* const* rows, int32_t xBegin, int32_t xEnd, bool redRow, uint8_t* const* dst) {
    int32_t x = xBegin;
    for (; x + 16 <= xEnd; x += 16) {
        Step<ColourFirst, Rows>(rows, x, redRow, dst, 3 * static_cast<ptrdiff_t>(x - xBegin));
    }
    if (x < xEnd) {
        // One more step overlapping the last: the pixels written twice get
        // the same values. It must keep the phase of the pairs.
        x = xBegin + ((xEnd - 16 - xBegin) & ~1);
        Step<ColourFirst, Rows>(rows, x, redRow, dst, 3 * static_cast<ptrdiff_t>(x - xBegin));
        x += 16;
    }
    return x;
}

// Interior rows y (and y + 1 when rowCount is 2), columns xBegin..xEnd-1:
// whole steps, then the scalar rule for what is left. dst[k] is the output
// pixel of column xBegin in row y + k.
void InteriorRows(const uint8_t* src, ptrdiff_t step, int32_t pattern, int32_t y, int rowCount, int32_t xBegin,
                  int32_t xEnd, uint8_t* const* dst) {
    const uint8_t* c = src + y * step;
    const uint8_t* const rows[6] = {c - 2 * step, c - step, c, c + step, c + 2 * step,
                                    rowCount == 2 ? c + 3 * step : c + 2 * step};
    const int first = SiteAt(pattern, xBegin, y);
    const bool redRow = SiteAt(pattern, first == kGreen ? xBegin + 1 : xBegin, y) == kRed;
    int32_t done = xBegin;
    if (xEnd - xBegin >= 16) {
        if (rowCount == 2) {
            done = first == kGreen ? InteriorSteps<0, 2>(rows, xBegin, xEnd, redRow, dst)
                                   : InteriorSteps<1, 2>(rows, xBegin, xEnd, redRow, dst);
        } else {
            done = first == kGreen ? InteriorSteps<0, 1>(rows, xBegin, xEnd, redRow, dst)
                                   : InteriorSteps<1, 1>(rows, xBegin, xEnd, redRow, dst);
        }
    }
    for (int k = 0; k < rowCount && done < xEnd; ++k) {
        DemosaicInteriorSpan(src, step, pattern, y + k, done, xEnd, dst[k] + ptrdiff_t{3} * (done - xBegin));
    }
}

}  // namespace

void DemosaicBayerRegion(const uint8_t* src, int32_t srcStep, ImageSize size, ImageRegion roi, uint8_t* dst,
                         int32_t dstStep, int32_t pattern) {
    const int32_t width = size.width, height = size.height;
    const int32_t xEnd = roi.x + roi.width, yEnd = roi.y + roi.height;
    // Columns 0, 1, W-2 and W-1 take the border rule; so do rows 0, 1, H-2
    // and H-1 over the whole span of the region.
    const int32_t leftEnd = xEnd < 2 ? xEnd : 2;
    const int32_t innerBegin = roi.x > 2 ? roi.x : 2;
    const int32_t innerEnd = xEnd < width - 2 ? xEnd : width - 2;
    const int32_t rightBegin = innerEnd > innerBegin ? innerEnd : innerBegin;
    const int32_t innerRowEnd = yEnd < height - 2 ? yEnd : height - 2;
    int32_t y = roi.y;
    while (y < yEnd) {
        if (y < 2 || y >= height - 2) {
            DemosaicBorderSpan(src, srcStep, width, height, pattern, y, roi.x, xEnd, dst);
            ++y;
            dst += dstStep;
            continue;
        }
        // Interior rows go two at a time while two are left.
        const int rowCount = y + 1 < innerRowEnd ? 2 : 1;
        uint8_t* const rowsOut[2] = {dst, rowCount == 2 ? dst + dstStep : dst};
        for (int k = 0; k < rowCount; ++k) {
            if (roi.x < leftEnd) {
                DemosaicBorderSpan(src, srcStep, width, height, pattern, y + k, roi.x, leftEnd, rowsOut[k]);
            }
            if (rightBegin < xEnd) {
                DemosaicBorderSpan(src, srcStep, width, height, pattern, y + k, rightBegin, xEnd,
                                   rowsOut[k] + ptrdiff_t{3} * (rightBegin - roi.x));
            }
        }
        if (innerBegin < innerEnd) {
            uint8_t* const inner[2] = {rowsOut[0] + ptrdiff_t{3} * (innerBegin - roi.x),
                                       rowsOut[1] + ptrdiff_t{3} * (innerBegin - roi.x)};
            InteriorRows(src, srcStep, pattern, y, rowCount, innerBegin, innerEnd, inner);
        }
        y += rowCount;
        dst += static_cast<ptrdiff_t>(rowCount) * dstStep;
    }
}

}  // namespace IMAGING_BUILD
