// demosaic_homogeneity_vector.h - vector row routines of the homogeneity
// demosaic (8 or 16 entries at a time, SSE2 and up), defined in
// demosaic_homogeneity_interior.cpp for each build. They give exactly the
// values of the scalar rules in demosaic_homogeneity_rows.h. A row of n
// entries is done in whole blocks, the last block moved back to end at n
// (its entries are computed twice, to the same values), so n must be at
// least one block; nothing before entry 0 or from entry n on is written.
#pragma once

#include <cstdint>

#include "kernels/demosaic_homogeneity_rows.h"

namespace IMAGING_BUILD {
namespace homogeneity {

// Green candidates of n >= 8 entries. rows[0..4] point at the sample of the
// first entry in source rows t - 2 .. t + 2, gv and gh at its place in the
// green rows; samples 2 before the first entry and 2 after the last are
// read. Green sites lie at the entries whose offset from the first has
// parity greenParity.
void GreenRowVector(const uint8_t* const rows[5], uint8_t* gv, uint8_t* gh, int32_t n, int32_t greenParity);

// Colour candidates of n >= 8 entries. rows[0..2] point at the sample of the
// first entry in source rows t - 1 .. t + 1, green[d][0..2] at its place in
// the green rows t - 1 .. t + 1 of direction d (0 horizontal, 1 vertical),
// own and other at its place in the rows of the colour the row carries and
// of the other colour; one entry on each side is read.
void ColourRowVector(const uint8_t* const rows[3], const uint8_t* const green[2][3], uint8_t* const own[2],
                     uint8_t* const other[2], int32_t n, int32_t greenParity);

// ColourRowVector on entries [j0, j0 + n) of row t of the ring, rows[] at the
// sample of entry j0.
void ColourRowAt(const WorkRing& ring, const uint8_t* const rows[3], int32_t t, RowKind kind, int32_t j0, int32_t n);

// Homogeneity differences of entries [0, n), n >= 8, of m rows (1 or 2):
// row i into out[i]. channels[c][r] points at the colour entry of
// difference entry 0 (entry 2) of candidate row t - 1 + r (r < m + 2) of
// channel c (R_H, G_H, B_H, R_V, G_V, B_V); entries -1 and n are read.
void DiffRowsVector(const uint8_t* const channels[6][4], int8_t* const out[2], int32_t m, int32_t n);

// Output row of w pixels: d[0..2] point at difference entry 0 of rows
// t - 1 .. t + 1, cand[0..5] at the colour entry of pixel 0 (entry 3) of
// R_H, G_H, B_H, R_V, G_V, B_V; the tie memory starts horizontal.
void OutputRowVector(const int8_t* const d[3], const uint8_t* const cand[6], uint8_t* out, int32_t w);

// The row pointers of candidate row t as DiffRowsVector takes them, in
// column slot of channels.
void ChannelRows(const WorkRing& ring, int32_t t, const uint8_t* channels[6][4], int32_t slot);

// The differences of row t of a pass of width w (any width from 1).
void DiffRow(const WorkRing& ring, int32_t t, int32_t w);

// OutputRowVector on output row t of the ring.
void OutputRow(const WorkRing& ring, int32_t t, int32_t w, uint8_t* out);

}  // namespace homogeneity
}  // namespace IMAGING_BUILD
