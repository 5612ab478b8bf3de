// Median kernels of the 3 x 3 and 5 x 5 masks. Every source column of the
// window is sorted once (its rank planes: minimum, middle, maximum for 3 x 3;
// ranks 0 to 4 for 5 x 5) and reused by the 3 or 5 outputs that need it:
// the planes of the previous, current and next 16-byte blocks give, by byte
// alignment, the planes of the neighbouring columns d and 2d bytes away.
//
// Each row: one partial block up to the first 16-byte aligned destination
// byte, aligned 16-byte blocks, then one partial block. A window row may be
// read up to 15 bytes past its right end (those lanes never reach a result)
// but never past the last byte of the source region: loads that would go
// there take exactly the bytes that remain.
#include "src/internal/build.h"

#include "kernels/median.h"

#include <stddef.h>
#include <stdint.h>

#include "kernels/median_vector.h"

namespace IMAGING_BUILD {
namespace {

using namespace median_vector;

template <int R>
struct Planes {
    V p[R];
};

template <int R>
inline __attribute__((always_inline)) Planes<R> SortColumns(V* x) {
    Planes<R> out;
    if constexpr (R == 3) {
        V t = x[0], m = x[1];
        const V b = x[2];
        Ce(t, m);
        out.p[0] = Min(t, b);
        out.p[1] = Max(Min(m, b), t);
        out.p[2] = Max(m, b);
    } else {
        V x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4];
        Ce(x0, x1);
        Ce(x2, x3);
        Ce(x0, x2);
        Ce(x4, x0);
        Ce(x1, x3);
        Ce(x2, x0);
        Ce(x1, x2);
        Ce(x3, x0);
        Ce(x2, x3);
        Ce(x0, x3);
        out.p[0] = x4;
        out.p[1] = x1;
        out.p[2] = x2;
        out.p[3] = x0;
        out.p[4] = x3;
    }
    return out;
}

// Planes of the 16 columns at q of the window rows. A row reads 16 bytes
// when they all lie before end (one past the last byte of the source
// region), else only its first avail columns (avail may be 0 or less:
// nothing is read); so only the last rows of an image ever read short.
template <int R>
__attribute__((noinline)) Planes<R> SortAtShort(const uint8_t* const* rows, ptrdiff_t q, ptrdiff_t avail,
                                                const uint8_t* end) {
    V x[R];
    for (int j = 0; j < R; ++j) {
        const uint8_t* p = rows[j] + q;
        x[j] = end - p >= 16 ? Load(p) : LoadPart(p, avail > 0 ? avail : 0);
    }
    return SortColumns<R>(x);
}

template <int R>
inline __attribute__((always_inline)) Planes<R> SortAt(const uint8_t* const* rows, ptrdiff_t q, ptrdiff_t avail,
                                                       const uint8_t* end) {
    // The last window row lies highest in memory (steps are positive).
    if (__builtin_expect(end - (rows[R - 1] + q) < 16, 0)) return SortAtShort<R>(rows, q, avail, end);
    V x[R];
    for (int j = 0; j < R; ++j) x[j] = Load(rows[j] + q);
    return SortColumns<R>(x);
}

// Planes of the Reach columns just before k, in the top lanes: what the
// first block of a run needs from the block before it.
template <int R, int Reach>
inline __attribute__((always_inline)) Planes<R> SortBefore(const uint8_t* const* rows, ptrdiff_t k,
                                                           const uint8_t* end) {
    V x[R];
    for (int j = 0; j < R; ++j) {
        const uint8_t* p = rows[j] + k - Reach;
        x[j] = _mm_slli_si128(end - p >= 16 ? Load(p) : LoadPart(p, Reach), 16 - Reach);
    }
    return SortColumns<R>(x);
}

// The 9-comparator sorting network of five.
inline __attribute__((always_inline)) void Sort5(V& a, V& b, V& c, V& d, V& e) {
    Ce(a, b);
    Ce(d, e);
    Ce(c, e);
    Ce(c, d);
    Ce(a, d);
    Ce(a, c);
    Ce(b, e);
    Ce(b, d);
    Ce(b, c);
}

// The largest and second largest of five.
inline __attribute__((always_inline)) void Top2(V a, V b, V c, V d, V e, V& first, V& second) {
    V t1 = Max(a, b), t2 = Min(a, b);
    t2 = Max(t2, Min(t1, c));
    t1 = Max(t1, c);
    t2 = Max(t2, Min(t1, d));
    t1 = Max(t1, d);
    second = Max(t2, Min(t1, e));
    first = Max(t1, e);
}

// The smallest and second smallest of five.
inline __attribute__((always_inline)) void Bottom2(V a, V b, V c, V d, V e, V& first, V& second) {
    V t1 = Min(a, b), t2 = Max(a, b);
    t2 = Min(t2, Max(t1, c));
    t1 = Min(t1, c);
    t2 = Min(t2, Max(t1, d));
    t1 = Min(t1, d);
    second = Min(t2, Max(t1, e));
    first = Min(t1, e);
}

template <int R, int d>
inline __attribute__((always_inline)) V Combine(const Planes<R>& prev, const Planes<R>& cur, const Planes<R>& next) {
    if constexpr (R == 3) {
        const V lowest = Max(Max(Align<16 - d>(cur.p[0], prev.p[0]), cur.p[0]), Align<d>(next.p[0], cur.p[0]));
        const V highest = Min(Min(Align<16 - d>(cur.p[2], prev.p[2]), cur.p[2]), Align<d>(next.p[2], cur.p[2]));
        const V middle = Med3(Align<16 - d>(cur.p[1], prev.p[1]), cur.p[1], Align<d>(next.p[1], cur.p[1]));
        return Min(Max(lowest, highest), Max(Min(lowest, highest), middle));
    } else {
        V v[5][5];
        for (int r = 0; r < 5; ++r) {
            v[r][0] = Align<16 - 2 * d>(cur.p[r], prev.p[r]);
            v[r][1] = Align<16 - d>(cur.p[r], prev.p[r]);
            v[r][2] = cur.p[r];
            v[r][3] = Align<d>(next.p[r], cur.p[r]);
            v[r][4] = Align<2 * d>(next.p[r], cur.p[r]);
        }
        V a, l, u, e, p4;
        Top2(v[0][0], v[0][1], v[0][2], v[0][3], v[0][4], a, l);
        Sort5(v[1][0], v[1][1], v[1][2], v[1][3], v[1][4]);
        const V b = v[1][3];
        l = Max(l, v[1][2]);
        u = v[1][4];
        Sort5(v[2][0], v[2][1], v[2][2], v[2][3], v[2][4]);
        const V c = v[2][2];
        l = Max(l, v[2][1]);
        u = Min(u, v[2][3]);
        Sort5(v[3][0], v[3][1], v[3][2], v[3][3], v[3][4]);
        const V dd = v[3][1];
        l = Max(l, v[3][0]);
        u = Min(u, v[3][2]);
        Bottom2(v[4][0], v[4][1], v[4][2], v[4][3], v[4][4], e, p4);
        u = Min(u, p4);
        return Min(Max(l, u), Max(Min(l, u), Med5(c, e, a, dd, b)));
    }
}

template <int R, int d>
void Sweep(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ptrdiff_t n, int32_t rows) {
    constexpr int kReach = (R / 2) * d;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = centre + ptrdiff_t{y} * srcStep;
        uint8_t* out = dst + ptrdiff_t{y} * dstStep;
        const uint8_t* window[R];
        for (int j = 0; j < R; ++j) window[j] = in + ptrdiff_t{j - R / 2} * srcStep;
        const ptrdiff_t limit = n + kReach;  // columns q < limit may be read
        const uint8_t* end = centre + ptrdiff_t{rows - 1 + R / 2} * srcStep + limit;
        ptrdiff_t head = (16 - static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(out) & 15)) & 15;
        if (head > n) head = n;
        if (head > 0) {
            const Planes<R> prev = SortBefore<R, kReach>(window, 0, end);
            const Planes<R> cur = SortAt<R>(window, 0, limit, end);
            const Planes<R> next = SortAt<R>(window, 16, limit - 16, end);
            StorePart(out, Combine<R, d>(prev, cur, next), head);
        }
        ptrdiff_t k = head;
        if (k == n) continue;
        Planes<R> prev = SortBefore<R, kReach>(window, k, end);
        Planes<R> cur = SortAt<R>(window, k, limit - k, end);
        for (;;) {
            const Planes<R> next = SortAt<R>(window, k + 16, limit - k - 16, end);
            const V result = Combine<R, d>(prev, cur, next);
            if (n - k < 16) {
                StorePart(out + k, result, n - k);
                break;
            }
            StoreAligned(out + k, result);
            k += 16;
            if (k == n) break;
            prev = cur;
            cur = next;
        }
    }
}

}  // namespace

void MedianSquare3Gray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                        int32_t rows) {
    Sweep<3, 1>(centre, srcStep, dst, dstStep, count, rows);
}

void MedianSquare3Rgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                       int32_t rows) {
    Sweep<3, 3>(centre, srcStep, dst, dstStep, ptrdiff_t{count} * 3, rows);
}

void MedianSquare5Gray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                        int32_t rows) {
    Sweep<5, 1>(centre, srcStep, dst, dstStep, count, rows);
}

void MedianSquare5Rgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                       int32_t rows) {
    Sweep<5, 3>(centre, srcStep, dst, dstStep, ptrdiff_t{count} * 3, rows);
}

}  // namespace IMAGING_BUILD
