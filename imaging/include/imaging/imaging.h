/*
 * imaging.h - the public interface of the image-primitive library.
 *
 * Every public operation is a free function with C linkage that returns a
 * LibStatus: 0 success, negative an error (nothing written), positive a
 * warning (the work or choice was done). A missing pointer is reported before
 * any other error; the order of an operation's other checks is its own and is
 * written beside its declaration.
 *
 * Each public operation runs one of the processor-specific builds of the
 * library, chosen by the process-wide ProcessorCode (see the dispatch
 * section). How to add an operation: imaging/README-dev.md.
 *
 * The header is split into one section per group of operations. Add a new
 * declaration only inside the section of your group.
 */
#ifndef IMAGING_IMAGING_H
#define IMAGING_IMAGING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Shared types and statuses
 * ====================================================================== */

typedef int32_t LibStatus;

enum {
    StatusOk = 0,
    StatusBadArgument = -5,       /* an enumerated argument is out of range */
    StatusBadSize = -6,           /* width or height not positive, or below the minimum */
    StatusNullPointer = -8,       /* a required pointer is null */
    StatusNoMemory = -9,          /* a temporary buffer was not obtained */
    StatusBadStep = -14,          /* a row step is not positive, or too small for the width */
    StatusBadAxis = -21,          /* a mirror axis other than 0, 1 or 2 */
    StatusBadMaskSize = -33,      /* a mask width or height not positive and odd */
    StatusBadAnchor = -34,        /* the anchor lies outside the mask */
    StatusDivisorZero = -51,      /* a convolution divisor of 0 */
    StatusTooFewLevels = -106,    /* fewer than two levels for a lookup table */
    StatusForeignCpuVendor = 20,  /* warning: vendor not "GenuineIntel"; the chosen code stands */
    StatusUnknownCpuType = 21,    /* warning: explicit selection of an unlisted code; nothing changed */
    StatusCpuNotSupported = 36,   /* warning: no processor information or no optimised build */
    StatusNoCacheInfo = 37        /* warning: the processor describes no cache; size 0 */
};

/* Passed by value as one 64-bit word: width in the low half. */
typedef struct ImageSize {
    int32_t width;
    int32_t height;
} ImageSize;

/* A region of interest, passed by value; operations clip their own copy. */
typedef struct ImageRegion {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} ImageRegion;

/* The anchor of the kernel and median filters, passed by value (x low). */
typedef struct ImagePoint {
    int32_t x;
    int32_t y;
} ImagePoint;

/* ======================================================================
 * Processor dispatch, identification and memory
 * ====================================================================== */

/* Processor codes, the index into every operation's dispatch table. */
enum {
    ProcessorGeneric = 0,     /* build A: no SSE3 */
    ProcessorSse3 = 1,        /* build A */
    ProcessorSsse3 = 2,       /* build B */
    ProcessorSsse3Movbe = 3,  /* build B (a low-power core) */
    ProcessorSse41 = 4,       /* build C */
    ProcessorAvx = 5,         /* build D: AVX with the operating system saving its state */
    ProcessorCodeCount = 6
};

/* Bits of the feature mask. */
enum {
    FeatureMmx = 1 << 0,
    FeatureSse = 1 << 1,
    FeatureSse2 = 1 << 2,
    FeatureSse3 = 1 << 3,
    FeatureSsse3 = 1 << 4,
    FeatureMovbe = 1 << 5,
    FeatureSse41 = 1 << 6,
    FeatureSse42 = 1 << 7,
    FeatureAvx = 1 << 8,
    FeatureAvxState = 1 << 9,  /* the operating system saves the AVX state */
    FeatureAes = 1 << 10,
    FeaturePclmulqdq = 1 << 11,
    FeatureFamilyB = 1 << 12   /* family-0xB processors only: leaf 0x20000001 edx bit 1 */
};

/* The four results of one processor-identification query; as a request,
 * eax holds the leaf and ecx the sub-leaf. */
typedef struct CpuidRecord {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
} CpuidRecord;

/* GetProcessorFeatures: an incoming *mask equal to this value ("getinfoa"
 * read as a little-endian 64-bit word) asks for the leaf and sub-leaf named
 * in info->eax and info->ecx instead of leaf 1. */
#define GetInfoRequestKey 0x616F666E69746567ULL

/* Chooses ProcessorCode from the processor's features (once per process the
 * features are read; every call recomputes the same choice). Returns 0, 20
 * for a vendor other than "GenuineIntel" (the choice stands) or 36 when no
 * optimised build applies (code 0 is in force). No locks; any thread. */
LibStatus InitProcessorDispatch(void);

/* Explicit selection of a processor code, for tests and benchmarks that run
 * every build: 0 and the code is in force; 21 for a code outside 0..5
 * (nothing changes); 36 when this processor cannot run that code's build
 * (the generic code 0 is then in force). */
LibStatus SelectProcessorCode(int32_t code);

/* 1 when this processor can run the build of the given code, else 0. */
int32_t ProcessorCodeRunnable(int32_t code);

/* The processor code in force. */
int32_t CurrentProcessorCode(void);

/* Reads the feature mask into *mask (36 when the processor cannot be
 * identified, checked before the pointer); fills *info, when given, with
 * leaf 1 or, for the "getinfoa" request, the leaf the caller named. */
LibStatus GetProcessorFeatures(uint64_t* mask, CpuidRecord* info);

void ReadCpuid(CpuidRecord* out, int32_t leaf, int32_t subleaf);
int32_t CpuidPresent(void);
int32_t MaxCpuidLeaf(void);
int32_t AvxStateEnabled(void);
int32_t IsGenuineIntelCpu(void);

/* MXCSR rounding field (bits 13-14): modeBits is given in place
 * (0 nearest, 0x2000 down, 0x4000 up, 0x6000 toward zero). Returns the
 * register as it was; loads the new field only when it differs. */
#define SseRoundingMask 0x6000u
uint32_t SetSseRounding(uint32_t modeBits);
void RestoreMxcsr(uint32_t value);

/* Leaf-2 descriptor bytes and the second- or third-level cache size each
 * names, in descending size order, ending with a pair of zeros. */
typedef struct CacheDescriptorPair {
    int32_t descriptor;
    int32_t bytes;
} CacheDescriptorPair;

#define CacheDescriptorCount 55
typedef struct CacheDescriptorTable {
    CacheDescriptorPair pairs[CacheDescriptorCount + 1];
} CacheDescriptorTable;

extern const CacheDescriptorTable LibCacheDescriptors;

/* Size in bytes of the largest cache, computed once per process and then
 * served from a memo: 0, 36 (no information, foreign vendor) or 37 (no cache
 * described, size 0); -8 for a null pointer. */
LibStatus QueryLargestCacheSize(int32_t* bytes);

/* The largest size named by the leaf-2 descriptors, or -1. */
int32_t CacheSizeFromDescriptors(const CacheDescriptorTable* table);

/* The library's memory functions, set to the runtime heap and never replaced;
 * only allocate and free are used. */
typedef struct MemoryHooks {
    void* (*allocate)(size_t bytes);
    void* (*allocateZeroed)(size_t count, size_t bytes);
    void* (*reallocate)(void* block, size_t bytes);
    void (*free)(void* block);
    int32_t initialised; /* 1 */
} MemoryHooks;

extern const MemoryHooks LibMemoryHooks;

/* A 32-byte aligned block of n bytes; null when n is not positive or the
 * heap refuses. The heap's own address is kept in the 8 bytes below. */
void* AlignedAlloc(int32_t n);
void AlignedFree(void* p);

/* Library image buffers: 32-byte aligned, rows (width x bytes per pixel)
 * rounded up to a multiple of 32 bytes. A null step pointer gives null with
 * nothing written; a width or height not positive sets *step to 0 and gives
 * null; otherwise *step is set, and null is returned when the buffer cannot
 * be had (including step x height beyond a signed 32-bit count). */
uint8_t* AllocImageRgb8(int32_t width, int32_t height, int32_t* step);
uint8_t* AllocImageGray8(int32_t width, int32_t height, int32_t* step);
uint16_t* AllocImageGray16(int32_t width, int32_t height, int32_t* step);
void FreeImage(void* image);

/* ======================================================================
 * Edge-sensing Bayer demosaic, grey, colour matrix and gamma
 * ====================================================================== */

/* Layout of the 2 x 2 mosaic cell that starts at an even row and column,
 * named by its first row then its second (R goes to channel 0, B to 2). */
typedef int32_t BayerPattern;
enum {
    BayerBGGR = 0, /* B G / G R */
    BayerRGGB = 1, /* R G / G B */
    BayerGBRG = 2, /* G B / R G */
    BayerGRBG = 3  /* G R / B G */
};

/* 8-bit Bayer mosaic (src points at sample (0, 0) of the size.width x
 * size.height image) to 8-bit three channels, over roi clipped to the image;
 * dst points at the output pixel of roi's top-left corner. Green at red and
 * blue sites follows the direction of least change two pixels inside every
 * edge; the two rows and columns at each edge use plain averages with
 * neighbours reflected into the image. Reads at most two samples around the
 * region, never outside the image. Steps are used as given; src and dst must
 * not overlap; reserved is not read.
 * Checks: -8 null src or dst; -6 width or height below 2; -5 pattern not
 * 0..3; -6 roi starting outside the image or with a width or height not
 * positive. Any thread. */
LibStatus DemosaicBayer(const uint8_t* src, ImageRegion roi, ImageSize size, int32_t srcStep,
                        uint8_t* dst, int32_t dstStep, BayerPattern pattern, int32_t reserved);

/* Three channels to one-channel grey with the weights 9798, 19235, 3736
 * (/32768). Pixels in the leading blocks of 4 of a row floor each product to
 * 1/256 before the sum; the last width mod 4 pixels of a row round the full
 * sum, so (0, 5, 5) gives 3 in the first form and 4 in the second.
 * Checks: -8 null src or dst; -6 width or height not positive. Steps are
 * used as given. */
LibStatus ConvertRgbToGray(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                           ImageSize size);

/* In place: output channel i = (m[4i+3] + m[4i] c0) + (m[4i+2] c2 + m[4i+1] c1)
 * in single precision, limited to 0..255 (NaN gives 255) and rounded to
 * nearest, ties to even, whatever the caller's rounding mode, which is
 * restored before returning.
 * Checks: -8 null srcDst or m; -6 width or height not positive; -14 step not
 * positive. */
LibStatus ApplyColorMatrix(uint8_t* srcDst, int32_t step, ImageSize size, const float m[12]);

/* In place through the 256-entry tables of the BT.709 transfer function
 * (forward) and its inverse, applied to the 3 x width bytes of every row.
 * Checks: -8 null srcDst; -6 width or height not positive; -14 step not
 * positive. */
LibStatus ApplyGammaForward(uint8_t* srcDst, int32_t step, ImageSize size);
LibStatus ApplyGammaInverse(uint8_t* srcDst, int32_t step, ImageSize size);

/* ======================================================================
 * Copy, mirror, channel layouts, bit depths and the linear lookup table
 * ====================================================================== */

/* Images here are a pointer to row 0, a signed row step in bytes and a size.
 * Unless a step check is listed, any step is used unchanged (a negative one
 * runs the rows upward from the pointer); padding between rows is never read
 * or written. Checks run in the order given; the first failure is returned
 * and nothing is written. All builds give identical bytes. */

/* Mirror axes. */
typedef int32_t MirrorAxis;
enum {
    MirrorTopBottom = 0, /* row y exchanged with row height-1-y */
    MirrorLeftRight = 1, /* pixel x exchanged with pixel width-1-x in every row */
    MirrorBoth = 2       /* both: a rotation by 180 degrees */
};

/* In-place mirrors of 1-byte and 3-byte pixels (a 3-byte pixel moves whole).
 * Checks: -8 null; -6 width or height not positive; then -6 when the axis's
 * extent is below 2 (axis 0: height; 1: width; 2: height, then width); -21
 * any other axis. */
LibStatus MirrorGray8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis);
LibStatus MirrorRgb8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis);

/* Copies of width (Gray8) or 3 x width (Rgb8) bytes a row. Checks: -8 either
 * pointer null; -6 size. Source and destination may be the same image; other
 * overlaps are not supported. Large images are written with cache-bypassing
 * stores; the bytes are the same either way. */
LibStatus CopyGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);
LibStatus CopyRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);

/* Layout conversions. Checks: -8 either pointer null; -6 size.
 *   ConvertGrayToRgb8        v -> (v, v, v)
 *   ConvertGrayToRgbx8       v -> (v, v, v, v): the fourth byte too is v
 *   ConvertRgbToRgbx8        (r, g, b) -> (r, g, b, kept): byte 3 of each
 *                            destination pixel keeps what it held
 *   ExtractFirstChannelRgb8  (r, g, b) -> r */
LibStatus ConvertGrayToRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);
LibStatus ConvertGrayToRgbx8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);
LibStatus ConvertRgbToRgbx8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);
LibStatus ExtractFirstChannelRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                  ImageSize size);

/* Bit-depth conversions of grey samples (16-bit samples little-endian, steps
 * in bytes). Checks: -8 either pointer null; -6 size; -14 either step not
 * positive. 16 to 8 saturates: min(v, 255). 8 to 16 zero-extends. */
LibStatus ConvertGray16To8(const uint16_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size);
LibStatus ConvertGray8To16(const uint8_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep, ImageSize size);

/* Remaps every pixel through a 256-entry table interpolated linearly between
 * control points (levels[i] -> values[i], levelCount of each; levels meant to
 * rise, pairs that do not rise are skipped). Entries below the first level
 * and from the last level up are the identity. Checks: -8 srcDst, values or
 * levels null; -6 width or height below 1; -14 step below 1; -106
 * levelCount below 2. Allocates nothing. */
LibStatus LutLinearGray8InPlace(uint8_t* srcDst, int32_t step, ImageSize size, const int32_t* values,
                                const int32_t* levels, int32_t levelCount);

/* ======================================================================
 * Integer-kernel filter
 * ====================================================================== */

/* Convolution (flipped: kernel[kh x kw - 1] weights the window's top-left
 * sample) of 3-byte pixels, each byte filtered by itself (Rgb8), or of 1-byte
 * pixels (Gray8), with kernelSize.width x kernelSize.height 32-bit
 * coefficients stored row after row, divided by divisor:
 *   s = sum kernel[j kw + i] x S(x + ax - i, y + ay - j), 32-bit wrapping;
 *   d = 1: s clamped to 0..255;
 *   d = 2^k (k 1..30): s <= 0 gives 0, else s / d rounded half to even, at
 *          most 255;
 *   other d: q = float(s) x (1.0f / float(d)); q >= 255 gives 255, q <= 0.5
 *          gives 0, else q rounded half to even.
 * src and dst point at output pixel (0, 0); the operation reads source
 * columns -(kw - 1 - ax) .. W - 1 + ax and rows -(kh - 1 - ay) .. H - 1 + ay
 * of the caller's image, all of them and nothing else, and writes exactly
 * ch x W bytes of each destination row. Any anchor and any kernel size are
 * accepted. The destination must not overlap the source window. Rounds to
 * nearest whatever the caller's mode, which is restored before returning.
 * Checks: -8 null src, dst or kernel; -6 W, H, kw or kh not positive; -51
 * divisor 0; -14 srcStep < ch x (W + kw - 1) or dstStep < ch x W. A
 * temporary buffer is taken per call; without it the result is the same.
 * Any thread. */
LibStatus FilterKernelRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                           const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor, int32_t divisor);
LibStatus FilterKernelGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                            const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor, int32_t divisor);

/* ======================================================================
 * Median filters
 * ====================================================================== */

/* Exact median filters over a rectangular mask of odd width and height:
 * output pixel (x, y) is the middle value of the mw x mh samples at
 * (x - ax + i, y - ay + j), 0 <= i < mw, 0 <= j < mh (for Rgb8 each channel
 * on its own, never a joint median). The caller provides that border around
 * the image; nothing is invented. src and dst must not overlap.
 * Checks in order: -8 null src or dst; -6 width or height not positive; -14
 * either step not positive; -33 mask width or height not positive and odd;
 * -34 anchor outside the mask; -9 (masks 1 wide and at least 7 high only)
 * the selection buffer was not obtained. Nothing is written on failure.
 * 1 x 1 copies; 3 x 1, 5 x 1, 1 x 3, 1 x 5, 3 x 3 and 5 x 5 run fixed
 * vector networks; other masks the general median. Any thread. */
LibStatus MedianGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                      ImageSize maskSize, ImagePoint anchor);
LibStatus MedianRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                     ImageSize maskSize, ImagePoint anchor);

/* ======================================================================
 * Logic and compare operations, 16-bit arithmetic, absolute difference
 * ====================================================================== */

/* The relation of CompareConstGray8: source pixel (left) against the
 * constant (right), unsigned. */
typedef int32_t CompareRelation;
enum {
    CompareLess = 0,
    CompareLessEqual = 1,
    CompareEqual = 2,
    CompareGreaterEqual = 3,
    CompareGreater = 4
};

/* srcDst = src OR srcDst (AND), byte by byte. Checks: -8 src or srcDst null;
 * -14 srcStep or srcDstStep <= 0; -6 width or height <= 0. src may be
 * srcDst. */
LibStatus OrGray8InPlace(const uint8_t* src, int32_t srcStep, uint8_t* srcDst, int32_t srcDstStep, ImageSize size);
LibStatus AndGray8InPlace(const uint8_t* src, int32_t srcStep, uint8_t* srcDst, int32_t srcDstStep, ImageSize size);
/* srcDst = NOT srcDst. Checks: -8 srcDst null; -14 step <= 0; -6 size. */
LibStatus NotGray8InPlace(uint8_t* srcDst, int32_t step, ImageSize size);
/* dst = 255 where (src relation value) holds, else 0. Checks: -8 src or dst
 * null; -14 srcStep or dstStep <= 0; -6 size; a relation outside 0..4
 * writes nothing and returns 0. dst may be src with the same step. */
LibStatus CompareConstGray8(const uint8_t* src, int32_t srcStep, uint8_t value, uint8_t* dst, int32_t dstStep,
                            ImageSize size, CompareRelation relation);

/* Scale factors n below: the exact result r becomes r / 2^n rounded to the
 * nearest integer, ties to even, saturated to 0..65535 (n < 0 multiplies). */

/* dst = src >> shift (logical). Checks: -8 src or dst null; -14 srcStep or
 * dstStep <= 0; -6 size. A shift above 15 writes 0, a shift of 0 copies. */
LibStatus ShiftRightGray16(const uint16_t* src, int32_t srcStep, uint32_t shift, uint16_t* dst, int32_t dstStep,
                           ImageSize size);
/* srcDst = scaled (src + srcDst). Checks: a scale factor of 18 or more
 * writes 0 everywhere (-8 src or srcDst null, -6 size); otherwise -8 src or
 * srcDst null; -6 size. Steps are used as given. */
LibStatus AddGray16InPlace(const uint16_t* src, int32_t srcStep, uint16_t* srcDst, int32_t srcDstStep,
                           ImageSize size, int32_t scaleFactor);
/* srcDst = scaled (value x srcDst). value 0 or a scale factor above 32
 * writes 0 everywhere (-8 srcDst null, -6 size); otherwise -8 srcDst null;
 * -6 size; value 1 with scale factor 0 leaves the image untouched. Steps are
 * used as given. */
LibStatus MulConstGray16InPlace(uint16_t value, uint16_t* srcDst, int32_t step, ImageSize size, int32_t scaleFactor);
/* dst = |src1 - src2|. Checks: -8 any pointer null; -6 size; -14 any step
 * below the width. */
LibStatus AbsDiffGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2, int32_t src2Step, uint8_t* dst,
                       int32_t dstStep, ImageSize size);

/* ======================================================================
 * Homogeneity-directed demosaic
 * ====================================================================== */

/* Layout of the 2 x 2 cell whose top-left corner is a given pixel:
 * 0 R G / G B, 1 G B / R G, 2 B G / G R, 3 G R / B G. One column to the
 * right flips it by 3, one row down by 1. */
typedef int32_t MosaicPhase;
enum {
    MosaicPhaseR = 0,      /* R site */
    MosaicPhaseGInB = 1,   /* G site in a B row */
    MosaicPhaseB = 2,      /* B site */
    MosaicPhaseGInR = 3    /* G site in an R row */
};

/* 8-bit Bayer mosaic to 8-bit three channels (R, G, B), choosing for every
 * pixel between a horizontal and a vertical interpolation the one that is
 * the more homogeneous in luma and chroma over its 3 x 3 neighbourhood.
 * src is sample (0, 0) of the size.width x size.height image; roi is
 * clipped to the image (a negative x or y moves its origin to 0 and keeps
 * its width or height); dst is the output pixel of the clipped region's
 * top-left corner. Samples beyond an image edge are read at their mirror
 * image about the edge sample. Nothing is allocated: work is 30 rows of
 * workStep bytes of scratch, workStep at least the clipped width + 6; src,
 * dst and work must not overlap.
 * Checks: -8 null src, dst or work; -6 width or height below 5; -5 pattern
 * not 0..3; then an empty clipped region gives 0 and writes nothing; -14
 * workStep below the clipped width + 6. The other steps are used as given.
 * Any thread, each call with its own dst and work. */
LibStatus DemosaicBayerHomogeneity(const uint8_t* src, ImageRegion roi, ImageSize size,
                                   int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                   BayerPattern pattern, uint8_t* work, int32_t workStep);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* IMAGING_IMAGING_H */
