// homogeneity_reference.h - the homogeneity-directed demosaic written pixel by
// pixel from its definition, for the tests: every value is computed on the
// image extended by mirroring about its edge samples, with no rings, no
// passes over rows and no vector code.
#pragma once

#include <imaging/imaging.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging_harness.h"

namespace imaging_test {

struct RgbValue {
    int r, g, b;
    bool operator==(const RgbValue&) const = default;
};

struct YccValue {
    int y, cb, cr;
};

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Green at an R or B site along one direction.
inline int ReferenceGreen(int c, int a, int b, int c1, int c2) {
    const int t = ((2 * c - c1 - c2) >> 2) + ((a + b) >> 1);
    return ClampInt(t, std::min(a, b), std::max(a, b));
}

inline YccValue ReferenceYcc(RgbValue p) {
    return {(66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8, (112 * p.b - 38 * p.r - 74 * p.g + 128) >> 8,
            (112 * p.r - 94 * p.g - 18 * p.b + 128) >> 8};
}

// A pass of the operation: a rectangle whose rows each start the tie memory
// afresh at its left column.
struct PassRect {
    int x, y, w, h;
    bool operator==(const PassRect&) const = default;
};

// The clipped region and its passes in the order they run (interior first,
// then top, bottom, left, right), each pass non-empty.
struct ReferenceSplit {
    PassRect clipped{};
    std::vector<PassRect> passes;
};

// MosaicPhase of sample (0, 0) for each pattern.
inline int PatternPhase(int pattern) {
    static constexpr int kPhase[4] = {2, 0, 1, 3};
    return kPhase[pattern];
}

inline ReferenceSplit SplitReference(ImageRegion roi, ImageSize size, int pattern) {
    ReferenceSplit split;
    const int W = size.width, H = size.height;
    const int x = std::max(roi.x, 0), y = std::max(roi.y, 0);
    const int w = std::min(roi.width, W - x), h = std::min(roi.height, H - y);
    split.clipped = {x, y, w, h};
    if (w <= 0 || h <= 0) return split;
    const int x0 = std::max(x, 5), y0 = std::max(y, 5);
    int iw = std::min(x + w, W - 5) - x0, ih = std::min(y + h, H - 5) - y0;
    const int phase = PatternPhase(pattern) ^ (x0 % 2 ? 3 : 0) ^ (y0 % 2 ? 1 : 0);
    // Step right off a B site or a G site of an R row, then down off a G
    // site of a B row: the corner becomes an R site.
    int X = x0, Y = y0;
    int p = phase;
    if (p == 2 || p == 3) X++, iw--, p ^= 3;
    if (p == 1) Y++, ih--;
    const int IW = iw >= 0 ? iw / 2 * 2 : -((-iw + 1) / 2 * 2);
    const int IH = ih >= 0 ? ih / 2 * 2 : -((-ih + 1) / 2 * 2);
    auto add = [&](int left, int top, int right, int bottom) {
        if (right > left && bottom > top) split.passes.push_back({left, top, right - left, bottom - top});
    };
    if (IW > 0 && IH > 0) split.passes.push_back({X, Y, IW, IH});
    add(x, y, x + w, std::min(Y, y + h));
    add(x, std::max(Y + IH, y), x + w, y + h);
    if (IH > 0) {
        add(x, Y, std::min(X, x + w), Y + IH);
        add(std::max(X + IW, x), Y, x + w, Y + IH);
    }
    return split;
}

class HomogeneityReference {
public:
    HomogeneityReference(const PlainImage& mosaic, int pattern) : mosaic_(mosaic), pattern_(pattern) {
        const int W = mosaic.width, H = mosaic.height;
        // Differences are needed one pixel beyond the image.
        diffW_ = W + 2;
        diff_.resize(size_t(diffW_) * (H + 2));
        for (int y = -1; y <= H; ++y)
            for (int x = -1; x <= W; ++x) diff_[size_t(y + 1) * diffW_ + (x + 1)] = ComputeDiff(x, y);
    }

    // The sample at (x, y) of the image mirrored about its first and last
    // rows and columns, as often as needed (the mirror image is periodic).
    int Sample(int x, int y) const {
        return *mosaic_.at(Mirror(x, mosaic_.width), Mirror(y, mosaic_.height));
    }

    // 0 R site, 1 G in a B row, 2 B site, 3 G in an R row.
    int Phase(int x, int y) const { return PatternPhase(pattern_) ^ ((x & 1) ? 3 : 0) ^ ((y & 1) ? 1 : 0); }

    // Direction d: 0 horizontal, 1 vertical.
    int Green(int d, int x, int y) const {
        const int c = Sample(x, y);
        if (Phase(x, y) & 1) return c;
        const int dx = d == 0 ? 1 : 0, dy = d == 0 ? 0 : 1;
        return ReferenceGreen(c, Sample(x - dx, y - dy), Sample(x + dx, y + dy), Sample(x - 2 * dx, y - 2 * dy),
                              Sample(x + 2 * dx, y + 2 * dy));
    }

    RgbValue Candidate(int d, int x, int y) const {
        const int s = Sample(x, y);
        const int g = Green(d, x, y);
        const int phase = Phase(x, y);
        if (phase == 0 || phase == 2) {
            const int diag = Sample(x - 1, y - 1) + Sample(x + 1, y - 1) + Sample(x - 1, y + 1) + Sample(x + 1, y + 1);
            const int greenDiag = Green(d, x - 1, y - 1) + Green(d, x + 1, y - 1) + Green(d, x - 1, y + 1) +
                                  Green(d, x + 1, y + 1);
            const int other = ClampInt(g + ((diag - greenDiag) >> 2), 0, 255);
            return phase == 0 ? RgbValue{s, g, other} : RgbValue{other, g, s};
        }
        const int side = ClampInt(s + ((Sample(x - 1, y) + Sample(x + 1, y) - Green(d, x - 1, y) - Green(d, x + 1, y)) >> 1), 0, 255);
        const int vert = ClampInt(s + ((Sample(x, y - 1) + Sample(x, y + 1) - Green(d, x, y - 1) - Green(d, x, y + 1)) >> 1), 0, 255);
        return phase == 3 ? RgbValue{side, g, vert} : RgbValue{vert, g, side};
    }

    // h_H - h_V at any pixel within one of the image.
    int Diff(int x, int y) const { return diff_[size_t(y + 1) * diffW_ + (x + 1)]; }

    int Sum(int x, int y) const {
        int s = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) s += Diff(x + dx, y + dy);
        return s;
    }

    // Runs the passes of the split in order over the clipped region and
    // returns its pixels (later passes overwrite earlier ones).
    PlainImage Demosaic(const ReferenceSplit& split) const {
        const PassRect c = split.clipped;
        PlainImage out(std::max(c.w, 0), std::max(c.h, 0), 3);
        for (const PassRect& pass : split.passes) RunPass(pass, c, out);
        return out;
    }

    void RunPass(const PassRect& pass, const PassRect& clipped, PlainImage& out) const {
        for (int y = pass.y; y < pass.y + pass.h; ++y) {
            bool horizontal = true;
            for (int x = pass.x; x < pass.x + pass.w; ++x) {
                const int s = Sum(x, y);
                if (s > 0) horizontal = true;
                if (s < 0) horizontal = false;
                const RgbValue v = Candidate(horizontal ? 0 : 1, x, y);
                uint8_t* p = out.at(x - clipped.x, y - clipped.y);
                p[0] = uint8_t(v.r), p[1] = uint8_t(v.g), p[2] = uint8_t(v.b);
            }
        }
    }

private:
    static int Mirror(int i, int n) {
        const int period = 2 * (n - 1);
        i %= period;
        if (i < 0) i += period;
        return i < n ? i : period - i;
    }

    int ComputeDiff(int x, int y) const {
        static constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
        int dY[2][4], dC[2][4];
        for (int d = 0; d < 2; ++d) {
            const YccValue p = ReferenceYcc(Candidate(d, x, y));
            for (int n = 0; n < 4; ++n) {
                const YccValue q = ReferenceYcc(Candidate(d, x + kDx[n], y + kDy[n]));
                dY[d][n] = std::abs(p.y - q.y);
                dC[d][n] = (p.cb - q.cb) * (p.cb - q.cb) + (p.cr - q.cr) * (p.cr - q.cr);
            }
        }
        const int eY = std::min(std::max(dY[0][0], dY[0][1]), std::max(dY[1][2], dY[1][3]));
        const int eC = std::min(std::max(dC[0][0], dC[0][1]), std::max(dC[1][2], dC[1][3]));
        int h[2] = {0, 0};
        for (int d = 0; d < 2; ++d)
            for (int n = 0; n < 4; ++n) h[d] += (dY[d][n] <= eY && dC[d][n] <= eC) ? 1 : 0;
        return h[0] - h[1];
    }

    PlainImage mosaic_;
    int pattern_;
    int diffW_ = 0;
    std::vector<int> diff_;
};

}  // namespace imaging_test
