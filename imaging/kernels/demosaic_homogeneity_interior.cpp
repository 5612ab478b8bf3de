// Homogeneity-directed demosaic: the vector row routines and the interior
// pass (phase 0 at its top-left pixel, even width and height, 5 pixels clear
// of every edge, so every read is a plain load).
#include "src/internal/build.h"

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "kernels/demosaic_homogeneity.h"
#include "kernels/demosaic_homogeneity_rows.h"
#include "kernels/demosaic_homogeneity_vector.h"

namespace IMAGING_BUILD {
namespace homogeneity {
namespace {

// 8 samples widened to 16 bits.
inline __m128i Load8(const uint8_t* p) {
    // Reads only 8 bytes and zero-extends them to 16-bit lanes, so a block reads entries j to j +
    // 7 of each pointer it is given.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// 8 values of 0..255 (or beyond, saturated) stored as bytes.
inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i Max32(__m128i a, __m128i b) {
#if defined(__SSE4_1__)
    return _mm_max_epi32(a, b);
#else
    return Select(_mm_cmpgt_epi32(a, b), a, b);
#endif
}

inline __m128i Min32(__m128i a, __m128i b) {
#if defined(__SSE4_1__)
    return _mm_min_epi32(a, b);
#else
    return Select(_mm_cmpgt_epi32(a, b), b, a);
#endif
}

inline __m128i Abs16(__m128i v) {
#if defined(__SSSE3__)
    return _mm_abs_epi16(v);
#else
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
#endif
}

// Lanes whose entry (start + lane) has the given parity.
inline __m128i ParityMask16(int32_t start, int32_t parity) {
    const __m128i evenLanes = _mm_setr_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    // evenLanes marks lanes 0, 2, 4 and 6, which hold the wanted parity when start has it, else
    // the odd lanes do; e.g. start 3, parity 1 gives entries 3, 5, 7 and 9.
    return ((start ^ parity) & 1) == 0 ? evenLanes : _mm_xor_si128(evenLanes, _mm_set1_epi16(-1));
}

inline __m128i GreenCandidates(__m128i c, __m128i a, __m128i b, __m128i c1, __m128i c2) {
    // The candidate is the mean of the two green neighbours a and b plus a quarter of the colour's
    // second difference 2c - c1 - c2 (arithmetic shift, so it rounds down), then clamped between a
    // and b. E.g. c = 100, c1 = c2 = 80, a = 50, b = 60: 10 + 55 = 65, clamped to 60.
    const __m128i t = _mm_add_epi16(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(c, c), _mm_add_epi16(c1, c2)), 2),
                                    _mm_srli_epi16(_mm_add_epi16(a, b), 1));
    return _mm_max_epi16(_mm_min_epi16(t, _mm_max_epi16(a, b)), _mm_min_epi16(a, b));
}

// The row's blocks: start at first, step 8, the last one moved back to end at
// last (same parity, so the lane parities hold).
template <class Body>
inline void ForEachBlock(int32_t first, int32_t last, Body&& body) {
    // Needs last - first >= 8, or the moved-back block would start before first. The last block
    // may redo entries of the one before; in each use here the body writes only values computed
    // from inputs it does not write, so the repeat gives the same bytes. E.g. first 0, last 20:
    // blocks at 0, 8 and 12.
    for (int32_t j = first;; j += 8) {
        if (j + 8 > last) j = last - 8;
        body(j);
        if (j + 8 >= last) break;
    }
}

struct YccVec {
    __m128i y, cb, cr;
};

// Luma and chroma of 8 pixels. 66R + 129G + 25B + 128 reaches 56228, past
// int16 but not uint16, so luma is shifted logically; the chroma sums fit
// int16 (a wrapped partial sum still ends exact).
// A constant the compiler cannot see through: a multiply by a known
// constant is otherwise turned into longer chains of shifts and adds.
inline __m128i Opaque(__m128i v) {
    __asm__("" : "+x"(v));
    return v;
}

// Uses the common 8-bit integer BT.601 weights without the 16 and 128 offsets; these values only
// ever enter differences, where offsets would cancel. E.g. grey 100, 100, 100 gives Y = 22128 >> 8
// = 86 and Cb = Cr = 128 >> 8 = 0.
inline YccVec ToYccVec(__m128i r, __m128i g, __m128i b) {
    const __m128i round = _mm_set1_epi16(128);
    const __m128i y = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(r, Opaque(_mm_set1_epi16(66))), _mm_mullo_epi16(g, Opaque(_mm_set1_epi16(129)))),
        _mm_add_epi16(_mm_mullo_epi16(b, Opaque(_mm_set1_epi16(25))), round));
    const __m128i cb = _mm_sub_epi16(
        _mm_add_epi16(_mm_mullo_epi16(b, Opaque(_mm_set1_epi16(112))), round),
        _mm_add_epi16(_mm_mullo_epi16(r, Opaque(_mm_set1_epi16(38))), _mm_mullo_epi16(g, Opaque(_mm_set1_epi16(74)))));
    const __m128i cr = _mm_sub_epi16(
        _mm_add_epi16(_mm_mullo_epi16(r, Opaque(_mm_set1_epi16(112))), round),
        _mm_add_epi16(_mm_mullo_epi16(g, Opaque(_mm_set1_epi16(94))), _mm_mullo_epi16(b, Opaque(_mm_set1_epi16(18)))));
    return {_mm_srli_epi16(y, 8), _mm_srai_epi16(cb, 8), _mm_srai_epi16(cr, 8)};
}

struct Distance {
    __m128i dy;      // |dY|, 8 lanes
    __m128i dcLo;    // dCb^2 + dCr^2, lanes 0-3
    __m128i dcHi;    // lanes 4-7
};

inline Distance DistanceOf(const YccVec& p, const YccVec& q) {
    const __m128i dcb = _mm_sub_epi16(p.cb, q.cb);
    const __m128i dcr = _mm_sub_epi16(p.cr, q.cr);
    // Interleaving the Cb and Cr differences makes each 32-bit lane of madd the pair's dCb^2 +
    // dCr^2; 32 bits are needed since chroma differences reach 224 and 2 * 224^2 exceeds int16.
    const __m128i lo = _mm_unpacklo_epi16(dcb, dcr);
    const __m128i hi = _mm_unpackhi_epi16(dcb, dcr);
    return {Abs16(_mm_sub_epi16(p.y, q.y)), _mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)};
}

// -1 in the lanes where the neighbour is not within both thresholds.
inline __m128i Outside(const Distance& n, __m128i eY, __m128i eCLo, __m128i eCHi) {
    // Each 32-bit compare yields 0 or -1, and the saturating pack turns the two 4-lane masks back
    // into 8 lanes in the order of dy.
    const __m128i chroma = _mm_packs_epi32(_mm_cmpgt_epi32(n.dcLo, eCLo), _mm_cmpgt_epi32(n.dcHi, eCHi));
    return _mm_or_si128(_mm_cmpgt_epi16(n.dy, eY), chroma);
}

}  // namespace

void GreenRowVector(const uint8_t* const rows[5], uint8_t* gv, uint8_t* gh, int32_t n, int32_t greenParity) {
    ForEachBlock(0, n, [&](int32_t j) {
        // At green lanes both candidates keep the sample; elsewhere h comes from the same row and
        // v from rows 1 and 3, with rows 0 and 4 as the colour's outer samples.
        const __m128i greenLanes = ParityMask16(j, greenParity);
        const uint8_t* r0 = rows[2] + j;
        const __m128i c = Load8(r0);
        const __m128i h = GreenCandidates(c, Load8(r0 - 1), Load8(r0 + 1), Load8(r0 - 2), Load8(r0 + 2));
        const __m128i v =
            GreenCandidates(c, Load8(rows[1] + j), Load8(rows[3] + j), Load8(rows[0] + j), Load8(rows[4] + j));
        Store8(gh + j, Select(greenLanes, c, h));
        Store8(gv + j, Select(greenLanes, c, v));
    });
}

void ColourRowVector(const uint8_t* const rows[3], const uint8_t* const green[2][3], uint8_t* const own[2],
                     uint8_t* const other[2], int32_t n, int32_t greenParity) {
    ForEachBlock(0, n, [&](int32_t j) {
        const __m128i greenLanes = ParityMask16(j, greenParity);
        const __m128i s = Load8(rows[1] + j);
        const __m128i side = _mm_add_epi16(Load8(rows[1] + j - 1), Load8(rows[1] + j + 1));
        const __m128i vert = _mm_add_epi16(Load8(rows[0] + j), Load8(rows[2] + j));
        const __m128i diag = _mm_add_epi16(_mm_add_epi16(Load8(rows[0] + j - 1), Load8(rows[0] + j + 1)),
                                           _mm_add_epi16(Load8(rows[2] + j - 1), Load8(rows[2] + j + 1)));
        // Each direction uses its own green rows, keeping the horizontal and vertical candidates
        // apart. E.g. a green sample 120 whose row neighbours 100 and 110 have green estimates 118
        // and 122 gets 120 + ((210 - 240) >> 1) = 105.
        for (int32_t d = 0; d < 2; ++d) {
            const uint8_t* g0 = green[d][0] + j;
            const uint8_t* g1 = green[d][1] + j;
            const uint8_t* g2 = green[d][2] + j;
            // At a green site: the row's colour from the left and right
            // neighbours, the other from above and below.
            const __m128i ownAtGreen =
                _mm_add_epi16(s, _mm_srai_epi16(_mm_sub_epi16(side, _mm_add_epi16(Load8(g1 - 1), Load8(g1 + 1))), 1));
            const __m128i otherAtGreen =
                _mm_add_epi16(s, _mm_srai_epi16(_mm_sub_epi16(vert, _mm_add_epi16(Load8(g0), Load8(g2))), 1));
            // At the row's own colour: the other colour from the diagonals.
            const __m128i greenDiag = _mm_add_epi16(_mm_add_epi16(Load8(g0 - 1), Load8(g0 + 1)),
                                                    _mm_add_epi16(Load8(g2 - 1), Load8(g2 + 1)));
            // The four diagonals are of the other colour; their mean difference from green (shift
            // by 2) is added to the site's own green estimate g1.
            const __m128i otherAtOwn = _mm_add_epi16(Load8(g1), _mm_srai_epi16(_mm_sub_epi16(diag, greenDiag), 2));
            Store8(own[d] + j, Select(greenLanes, ownAtGreen, s));  // packus limits to 0..255
            Store8(other[d] + j, Select(greenLanes, otherAtGreen, otherAtOwn));
        }
    });
}

// channels[3d + c][row] is colour c (R, G, B) of direction d (0 horizontal, 1 vertical) for m + 2
// consecutive rows; out[i] gets the row centred on candidate row i + 1, so with m = 2 the two
// middle rows are converted once for both outputs.
void DiffRowsVector(const uint8_t* const channels[6][4], int8_t* const out[2], int32_t m, int32_t n) {
    // Luma and chroma of the m + 2 candidate rows, one chunk of columns at a
    // time, so that each is computed once for all its neighbours.
    constexpr int32_t kChunk = 62;  // with its two neighbours, 8 whole blocks
    // Index entry - k0 + 1 puts a chunk's entries k0 - 1 to k0 + size at 0 to size + 1, so the
    // neighbours of centre e are e - 1 and e + 1; 4 rows allow m up to 2.
    alignas(16) int16_t ycc[4][2][3][kChunk + 2];  // [row][direction][Y, Cb, Cr][entry - chunk start + 1]
    for (int32_t k0 = 0;; k0 += kChunk) {
        int32_t size = kChunk;
        // E.g. n = 70: chunks start at 0 and then at 8, redoing entries 8 to 61 with the same
        // results; n <= 62 gives one chunk of n entries.
        if (k0 + size > n) {  // the last chunk ends at n and holds at least one block
            k0 = n > kChunk ? n - kChunk : 0;
            size = n - k0;
        }
        for (int32_t row = 0; row < m + 2; ++row) {
            for (int32_t d = 0; d < 2; ++d) {
                const uint8_t* r = channels[3 * d][row] + k0 - 1;
                const uint8_t* g = channels[3 * d + 1][row] + k0 - 1;
                const uint8_t* b = channels[3 * d + 2][row] + k0 - 1;
                ForEachBlock(0, size + 2, [&](int32_t e) {
                    const YccVec v = ToYccVec(Load8(r + e), Load8(g + e), Load8(b + e));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&ycc[row][d][0][e]), v.y);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&ycc[row][d][1][e]), v.cb);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&ycc[row][d][2][e]), v.cr);
                });
            }
        }
        for (int32_t i = 0; i < m; ++i) {
            ForEachBlock(0, size, [&](int32_t k) {
                auto at = [&](int32_t row, int32_t d, int32_t e) {
                    return YccVec{_mm_loadu_si128(reinterpret_cast<const __m128i*>(&ycc[row][d][0][e])),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ycc[row][d][1][e])),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ycc[row][d][2][e]))};
                };
                const int32_t e = k + 1;
                const YccVec centreH = at(i + 1, 0, e), centreV = at(i + 1, 1, e);
                // The thresholds come from the horizontal candidate's left and
                // right neighbours and the vertical one's upper and lower.
                const Distance left = DistanceOf(centreH, at(i + 1, 0, e - 1));
                const Distance right = DistanceOf(centreH, at(i + 1, 0, e + 1));
                const Distance up = DistanceOf(centreV, at(i, 1, e));
                const Distance down = DistanceOf(centreV, at(i + 2, 1, e));
                // E.g. left 3, right 7, up 5, down 2: eY = min(7, 5) = 5, so only the right
                // neighbour, at 7, lies outside in luma.
                const __m128i eY = _mm_min_epi16(_mm_max_epi16(left.dy, right.dy), _mm_max_epi16(up.dy, down.dy));
                const __m128i eCLo = Min32(Max32(left.dcLo, right.dcLo), Max32(up.dcLo, down.dcLo));
                const __m128i eCHi = Min32(Max32(left.dcHi, right.dcHi), Max32(up.dcHi, down.dcHi));
                // h_H - h_V = (4 + sum of H's -1 marks) - (4 + sum of V's).
                __m128i diff = _mm_add_epi16(Outside(left, eY, eCLo, eCHi), Outside(right, eY, eCLo, eCHi));
                diff = _mm_sub_epi16(diff, _mm_add_epi16(Outside(up, eY, eCLo, eCHi), Outside(down, eY, eCLo, eCHi)));
                // The horizontal candidate's other neighbours are the rows above and below, the
                // vertical one's the columns left and right, all judged by the same thresholds;
                // the result lies in -4..4, which packs to int8 exactly.
                diff = _mm_add_epi16(diff, Outside(DistanceOf(centreH, at(i, 0, e)), eY, eCLo, eCHi));
                diff = _mm_add_epi16(diff, Outside(DistanceOf(centreH, at(i + 2, 0, e)), eY, eCLo, eCHi));
                diff = _mm_sub_epi16(diff, Outside(DistanceOf(centreV, at(i + 1, 1, e - 1)), eY, eCLo, eCHi));
                diff = _mm_sub_epi16(diff, Outside(DistanceOf(centreV, at(i + 1, 1, e + 1)), eY, eCLo, eCHi));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out[i] + k0 + k), _mm_packs_epi16(diff, diff));
            });
        }
        if (k0 + size >= n) break;
    }
}

// d holds difference rows t - 1, t and t + 1, cand the horizontal R, G, B then the vertical ones;
// pixel i sums the 3 x 3 differences at entries i to i + 2 and takes the horizontal candidate when
// the sum is positive, the vertical when negative, and on a tie the last decided direction to its
// left, starting at horizontal.
void OutputRowVector(const int8_t* const d[3], const uint8_t* const cand[6], uint8_t* out, int32_t w) {
    // Direction carried from block to block: 1 horizontal, -1 vertical.
    __m128i carry = _mm_set1_epi8(1);
    int32_t i = 0;
    for (; i + 16 <= w; i += 16) {
        auto column = [&](int32_t k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d[0] + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d[1] + k));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d[2] + k));
            return _mm_add_epi8(_mm_add_epi8(a, b), c);  // |sum| <= 12
        };
        const __m128i sum = _mm_add_epi8(_mm_add_epi8(column(i), column(i + 1)), column(i + 2));
        const __m128i zero = _mm_setzero_si128();
        // sign of the sum, then each 0 takes the last sign before it.
        __m128i sign = _mm_sub_epi8(_mm_cmpgt_epi8(zero, sum), _mm_cmpgt_epi8(sum, zero));
        // Shifting by 1, 2, 4 and 8 lanes fills each zero with the nearest non-zero sign to its
        // left within the block; lanes still zero then take the carry. E.g. sums 0, 3, 0, 0, -2
        // with carry 1 become 1, 1, 1, 1, -1.
        sign = Select(_mm_cmpeq_epi8(sign, zero), _mm_slli_si128(sign, 1), sign);
        sign = Select(_mm_cmpeq_epi8(sign, zero), _mm_slli_si128(sign, 2), sign);
        sign = Select(_mm_cmpeq_epi8(sign, zero), _mm_slli_si128(sign, 4), sign);
        sign = Select(_mm_cmpeq_epi8(sign, zero), _mm_slli_si128(sign, 8), sign);
        sign = Select(_mm_cmpeq_epi8(sign, zero), carry, sign);
        // Lane 15 to every lane.
        const __m128i high = _mm_unpackhi_epi8(sign, sign);
        // Doubling bytes 8-15 into words, copying word 7 across the high half and then the high
        // half to both halves gives lane 15 in all 16 lanes.
        carry = _mm_unpackhi_epi64(_mm_shufflehi_epi16(high, 0xFF), _mm_shufflehi_epi16(high, 0xFF));
        const __m128i horizontal = _mm_cmpgt_epi8(sign, zero);
        auto pick = [&](int32_t channel) {
            return Select(horizontal, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cand[channel] + i)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(cand[channel + 3] + i)));
        };
        const __m128i r = pick(0), g = pick(1), b = pick(2);
        uint8_t* o = out + 3 * i;
#if defined(__SSSE3__)
        // Interleave R, G, B of 16 pixels into 48 bytes.
        const __m128i r0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
        const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
        const __m128i b0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
        const __m128i r1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
        const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
        const __m128i b1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
        const __m128i r2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
        const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
        const __m128i b2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
        // A -1 mask byte yields zero, so the three shuffles of each 16-byte third combine with OR.
        auto mix = [&](__m128i mr, __m128i mg, __m128i mb) {
            return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mr), _mm_shuffle_epi8(g, mg)),
                                _mm_shuffle_epi8(b, mb));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), mix(r0, g0, b0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), mix(r1, g1, b1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), mix(r2, g2, b2));
#else
        alignas(16) uint8_t lanes[3][16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), r);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), g);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), b);
        for (int32_t p = 0; p < 16; ++p) {
            o[3 * p] = lanes[0][p];
            o[3 * p + 1] = lanes[1][p];
            o[3 * p + 2] = lanes[2][p];
        }
#endif
    }
    // The rest of the row, one pixel at a time from the carried direction.
    bool horizontal = static_cast<int8_t>(_mm_cvtsi128_si32(carry)) > 0;
    // Pixels after the last whole block of 16 continue the carried direction; when w < 16 no block
    // ran and it starts horizontal.
    for (; i < w; ++i) {
        const int32_t sum = d[0][i] + d[0][i + 1] + d[0][i + 2] + d[1][i] + d[1][i + 1] + d[1][i + 2] + d[2][i] +
                            d[2][i + 1] + d[2][i + 2];
        if (sum != 0) horizontal = sum > 0;
        const int32_t c = horizontal ? 0 : 3;
        out[3 * i] = cand[c][i];
        out[3 * i + 1] = cand[c + 1][i];
        out[3 * i + 2] = cand[c + 2][i];
    }
}


// Own is red or blue by kind.red; every row pointer is offset by j0, and an odd j0 flips the green
// parity since the vector routine counts from there.
void ColourRowAt(const WorkRing& ring, const uint8_t* const rows[3], int32_t t, RowKind kind, int32_t j0, int32_t n) {
    const uint8_t* greens[2][3] = {{ring.GreenH(t - 1) + j0, ring.GreenH(t) + j0, ring.GreenH(t + 1) + j0},
                                   {ring.GreenV(t - 1) + j0, ring.GreenV(t) + j0, ring.GreenV(t + 1) + j0}};
    uint8_t* own[2] = {(kind.red ? ring.RedH(t) : ring.BlueH(t)) + j0, (kind.red ? ring.RedV(t) : ring.BlueV(t)) + j0};
    uint8_t* other[2] = {(kind.red ? ring.BlueH(t) : ring.RedH(t)) + j0,
                         (kind.red ? ring.BlueV(t) : ring.RedV(t)) + j0};
    ColourRowVector(rows, greens, own, other, n, kind.greenParity ^ (j0 & 1));
}

void ChannelRows(const WorkRing& ring, int32_t t, const uint8_t* channels[6][4], int32_t slot) {
    // The +2 makes channel entry k ring entry k + 2, column x - 1 + k, the same column as
    // difference entry k.
    channels[0][slot] = ring.RedH(t) + 2;
    channels[1][slot] = ring.GreenH(t) + 2;
    channels[2][slot] = ring.BlueH(t) + 2;
    channels[3][slot] = ring.RedV(t) + 2;
    channels[4][slot] = ring.GreenV(t) + 2;
    channels[5][slot] = ring.BlueV(t) + 2;
}

void DiffRow(const WorkRing& ring, int32_t t, int32_t w) {
    const int32_t n = w + 2;
    const uint8_t* channels[6][4];
    for (int32_t r = 0; r < 3; ++r) ChannelRows(ring, t - 1 + r, channels, r);
    if (n >= 8) {
        int8_t* const out[2] = {ring.Diff(t), nullptr};
        DiffRowsVector(channels, out, 1, n);
        return;
    }
    // Narrower than one block: the candidate entries (1 to w + 4) copied into
    // rows long enough for one.
    alignas(16) uint8_t copy[6][3][16] = {};  // one block reads entries 1 to 10
    // Difference entry k reads candidate entries k + 1 to k + 3, so entries 1 to w + 4 are all a
    // narrow row needs; the zeroed rest only feeds lanes at or past n, which are not copied back.
    for (int32_t c = 0; c < 6; ++c) {
        for (int32_t r = 0; r < 3; ++r) {
            const uint8_t* from = channels[c][r] - 2;
            for (int32_t j = 1; j < w + 5; ++j) copy[c][r][j] = from[j];
            channels[c][r] = copy[c][r] + 2;
        }
    }
    alignas(16) int8_t block[8];
    int8_t* const out[2] = {block, nullptr};
    DiffRowsVector(channels, out, 1, 8);
    int8_t* diff = ring.Diff(t);
    for (int32_t k = 0; k < n; ++k) diff[k] = block[k];
}

void OutputRow(const WorkRing& ring, int32_t t, int32_t w, uint8_t* out) {
    // Pixel i of the output is ring entry i + 3, column x + i; difference entry i + 1 is the same
    // column, the centre of its 3 x 3 window.
    const int8_t* d[3] = {ring.Diff(t - 1), ring.Diff(t), ring.Diff(t + 1)};
    const uint8_t* cand[6] = {ring.RedH(t) + 3, ring.GreenH(t) + 3, ring.BlueH(t) + 3,
                              ring.RedV(t) + 3, ring.GreenV(t) + 3, ring.BlueV(t) + 3};
    OutputRowVector(d, cand, out, w);
}

}  // namespace homogeneity

void DemosaicHomogeneityInterior(const uint8_t* src, int32_t srcStep, const ImageRegion* rect, uint8_t* dst,
                                 int32_t dstStep, uint8_t* work, int32_t workStep) {
    using namespace homogeneity;
    const int32_t x = rect->x, y = rect->y, w = rect->width, h = rect->height;
    // The 5-pixel margin lets every read go straight to the source, and the top-left phase is
    // always R, so each row's kind comes from its offset from y alone.
    const DirectSource source{src, srcStep};
    const WorkRing ring{work, workStep, y};
    auto sampleRow = [&](int32_t r) { return source.Row(r) + (x - 3); };  // entry 0
    auto green = [&](int32_t t) {
        const uint8_t* rows[5] = {sampleRow(t - 2), sampleRow(t - 1), sampleRow(t), sampleRow(t + 1), sampleRow(t + 2)};
        // One vector call covers all w + 6 green entries: it reads rows t - 2 to t + 2 and columns
        // x - 5 to x + w + 4, all inside the image because of the margin.
        GreenRowVector(rows, ring.GreenV(t), ring.GreenH(t), w + 6, KindOfRow(MosaicPhaseR, t - y).greenParity);
    };
    auto colour = [&](int32_t t) {
        const RowKind kind = KindOfRow(MosaicPhaseR, t - y);
        if (w + 4 < 8) {
            ColourRowScalar(source, ring, x, kind, t, 1, w + 5);
            return;
        }
        const uint8_t* rows[3] = {sampleRow(t - 1) + 1, sampleRow(t) + 1, sampleRow(t + 1) + 1};
        ColourRowAt(ring, rows, t, kind, 1, w + 4);
    };
    // Rows are streamed in pairs (h is even): green t and t + 1, colour
    // t - 1 and t, differences t - 2 and t - 1, output t - 3 and t - 2.
    for (int32_t t = y - 3; t <= y + h + 1; t += 2) {
        // With t = y - 3, y - 1, ..., y + h + 1 the gates open in turn: colour from t = y - 1,
        // differences from y + 1, output from y + 3, and the last step outputs rows y + h - 2 and
        // y + h - 1.
        green(t);
        green(t + 1);
        if (t - 1 >= y - 2) {
            colour(t - 1);
            colour(t);
        }
        if (t - 2 >= y - 1) {
            if (w + 2 >= 8) {
                const uint8_t* channels[6][4];
                // Four candidate rows t - 3 to t feed both difference rows, so the shared middle
                // two are converted once.
                for (int32_t k = 0; k < 4; ++k) ChannelRows(ring, t - 3 + k, channels, k);
                int8_t* out[2] = {ring.Diff(t - 2), ring.Diff(t - 1)};
                DiffRowsVector(channels, out, 2, w + 2);
            } else {
                DiffRow(ring, t - 2, w);
                DiffRow(ring, t - 1, w);
            }
        }
        if (t - 3 >= y) {
            OutputRow(ring, t - 3, w, dst + static_cast<ptrdiff_t>(t - 3 - y) * dstStep);
            OutputRow(ring, t - 2, w, dst + static_cast<ptrdiff_t>(t - 2 - y) * dstStep);
        }
    }
}

}  // namespace IMAGING_BUILD
