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
