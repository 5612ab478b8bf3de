// demosaic_homogeneity_rows.h - the per-pixel rules of the homogeneity
// demosaic, one source row at a time, shared by the interior and border
// passes of one build. Include after src/internal/build.h; everything here
// lives in the build's namespace.
//
// A pass streams over source rows t = top - 3 .. top + h + 2: the green
// candidates of row t, then the colour candidates of row t - 1, the
// homogeneity differences of row t - 2 and output row t - 3. The rings are
// just deep enough for that order also when two rows go at a time (output
// rows r and r + 1 need green rows r..r + 4, colour rows r..r + 3 and
// difference rows r - 1..r + 2).
//
// The reach of output pixel P along its row (and likewise its column):
//
//   offset       -5 -4 -3 -2 -1  0 +1 +2 +3 +4 +5
//   samples       s  s  s  s  s  s  s  s  s  s  s
//   green               g  g  g  g  g  g  g
//   colour                 c  c  c  c  c
//   differences               D  D  D              (the 3 x 3 sum)
//   output                       P
#pragma once

#include <cstddef>
#include <cstdint>

namespace IMAGING_BUILD {
namespace homogeneity {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a < b ? b : a; }
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The mirror position about the edge samples 0 and max. Applied until the
// index lies inside, so that an image only 5 wide or high, where the reach of
// 5 goes past the opposite edge, is still read inside the image; a second
// fold keeps the parity, hence the colour, of the sample.
inline int32_t Fold(int32_t i, int32_t max) {
    while (static_cast<uint32_t>(i) > static_cast<uint32_t>(max)) i = i < 0 ? -i : 2 * max - i;
    return i;
}

// Green at an R or B site from the sample c, its neighbours a and b along the
// direction and the same-colour samples c1 and c2 two pixels away, limited to
// the range of its neighbours.
inline uint8_t GreenCandidate(int32_t c, int32_t a, int32_t b, int32_t c1, int32_t c2) {
    const int32_t t = ((2 * c - c1 - c2) >> 2) + ((a + b) >> 1);
    return static_cast<uint8_t>(Clamp(t, Min(a, b), Max(a, b)));
}

// The 30 work rows as rings of slots; top is the pass's first output row.
struct WorkRing {
    uint8_t* work;
    int32_t step;
    int32_t top;

    uint8_t* Row(int32_t k) const { return work + static_cast<ptrdiff_t>(k) * step; }
    int32_t GreenSlot(int32_t r) const { return (r - top + 3) % 5; }
    int32_t ColourSlot(int32_t r) const { return (r - top + 2) % 4; }
    uint8_t* GreenV(int32_t r) const { return Row(2 * GreenSlot(r)); }
    uint8_t* GreenH(int32_t r) const { return Row(2 * GreenSlot(r) + 1); }
    uint8_t* RedV(int32_t r) const { return Row(10 + 5 * ColourSlot(r)); }
    uint8_t* RedH(int32_t r) const { return Row(11 + 5 * ColourSlot(r)); }
    uint8_t* BlueV(int32_t r) const { return Row(12 + 5 * ColourSlot(r)); }
    uint8_t* BlueH(int32_t r) const { return Row(13 + 5 * ColourSlot(r)); }
    int8_t* Diff(int32_t r) const { return reinterpret_cast<int8_t*>(Row(14 + 5 * ((r - top + 3) % 4))); }
};

// Site kinds along one row of a pass whose left column is x with phase p at
// (x, top): whether the row carries red (else blue), and the parity of the
// green/colour entry index j (column x - 3 + j) at which its green sites lie.
struct RowKind {
    bool red;
    int32_t greenParity;
};

inline RowKind KindOfRow(int32_t phase, int32_t rowOffset) {
    const int32_t rowPhase = phase ^ ((rowOffset & 1) != 0 ? 1 : 0);
    // Phases 1 and 3 put a green site at column x, that is at entry 3 (odd).
    const bool greenAtX = (rowPhase & 1) != 0;
    return {rowPhase == 0 || rowPhase == 3, greenAtX ? 1 : 0};
}

// Samples of the image, read directly (interior) or through the reflection
// (border strips).
struct DirectSource {
    const uint8_t* src;
    int32_t step;
    const uint8_t* Row(int32_t r) const { return src + static_cast<ptrdiff_t>(r) * step; }
    int32_t Col(int32_t c) const { return c; }
};

struct ReflectedSource {
    const uint8_t* src;
    int32_t step;
    int32_t maxX;
    int32_t maxY;
    const uint8_t* Row(int32_t r) const { return src + static_cast<ptrdiff_t>(Fold(r, maxY)) * step; }
    int32_t Col(int32_t c) const { return Fold(c, maxX); }
};

// Green candidates of source row t, entries [j0, j1) of a pass at column x.
template <class Source>
void GreenRowScalar(const Source& s, const WorkRing& ring, int32_t x, RowKind kind, int32_t t, int32_t j0, int32_t j1) {
    const uint8_t* rm2 = s.Row(t - 2);
    const uint8_t* rm1 = s.Row(t - 1);
    const uint8_t* r0 = s.Row(t);
    const uint8_t* rp1 = s.Row(t + 1);
    const uint8_t* rp2 = s.Row(t + 2);
    uint8_t* gv = ring.GreenV(t);
    uint8_t* gh = ring.GreenH(t);
    for (int32_t j = j0; j < j1; ++j) {
        const int32_t c = x - 3 + j;
        const int32_t cc = s.Col(c);
        const int32_t v = r0[cc];
        if ((j & 1) == kind.greenParity) {
            gv[j] = gh[j] = static_cast<uint8_t>(v);
            continue;
        }
        gh[j] = GreenCandidate(v, r0[s.Col(c - 1)], r0[s.Col(c + 1)], r0[s.Col(c - 2)], r0[s.Col(c + 2)]);
        gv[j] = GreenCandidate(v, rm1[cc], rp1[cc], rm2[cc], rp2[cc]);
    }
}

// Colour candidates of source row t, entries [j0, j1) (1 <= j0, j1 <= w + 5):
// the row's own colour and the other one in each direction.
template <class Source>
void ColourRowScalar(const Source& s, const WorkRing& ring, int32_t x, RowKind kind, int32_t t, int32_t j0,
                     int32_t j1) {
    const uint8_t* rm1 = s.Row(t - 1);
    const uint8_t* r0 = s.Row(t);
    const uint8_t* rp1 = s.Row(t + 1);
    const uint8_t* g[2][3] = {{ring.GreenH(t - 1), ring.GreenH(t), ring.GreenH(t + 1)},
                              {ring.GreenV(t - 1), ring.GreenV(t), ring.GreenV(t + 1)}};
    uint8_t* own[2] = {kind.red ? ring.RedH(t) : ring.BlueH(t), kind.red ? ring.RedV(t) : ring.BlueV(t)};
    uint8_t* other[2] = {kind.red ? ring.BlueH(t) : ring.RedH(t), kind.red ? ring.BlueV(t) : ring.RedV(t)};
    for (int32_t j = j0; j < j1; ++j) {
        const int32_t c = x - 3 + j;
        const int32_t cl = s.Col(c - 1), cc = s.Col(c), cr = s.Col(c + 1);
        const int32_t v = r0[cc];
        if ((j & 1) == kind.greenParity) {
            const int32_t sideSum = r0[cl] + r0[cr];
            const int32_t vertSum = rm1[cc] + rp1[cc];
            for (int32_t d = 0; d < 2; ++d) {
                own[d][j] = static_cast<uint8_t>(Clamp(v + ((sideSum - g[d][1][j - 1] - g[d][1][j + 1]) >> 1), 0, 255));
                other[d][j] = static_cast<uint8_t>(Clamp(v + ((vertSum - g[d][0][j] - g[d][2][j]) >> 1), 0, 255));
            }
        } else {
            const int32_t diagSum = rm1[cl] + rm1[cr] + rp1[cl] + rp1[cr];
            for (int32_t d = 0; d < 2; ++d) {
                const int32_t greenDiag = g[d][0][j - 1] + g[d][0][j + 1] + g[d][2][j - 1] + g[d][2][j + 1];
                own[d][j] = static_cast<uint8_t>(v);
                other[d][j] = static_cast<uint8_t>(Clamp(g[d][1][j] + ((diagSum - greenDiag) >> 2), 0, 255));
            }
        }
    }
}

}  // namespace homogeneity
}  // namespace IMAGING_BUILD
