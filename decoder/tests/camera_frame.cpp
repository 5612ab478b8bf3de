/*
 * Builds camera-format video types and one-frame samples for the decoder's tests.
 */
#include "camera_frame.h"

#include <string.h>

#include <svtest/video_type.h>

// A negative height counts by its magnitude. For example, width 4, height -2 and 8 bits give 4 x 2
// x 1 + PROPERTY_BLOCK_SIZE bytes.
void MakeCameraType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, WORD bitCount) {
    const LONG rows = height < 0 ? -height : height;
    VIDEOINFOHEADER* pvi = MakeVideoType(pmt, subtype, width, height, bitCount, subtype.Data1,
                                         (DWORD)(width * rows * (bitCount / 8) + PROPERTY_BLOCK_SIZE));
    pvi->AvgTimePerFrame = 333333;
}

// Only sizeof(block) bytes of the block are copied; the image always starts at
// PROPERTY_BLOCK_SIZE.
TestSample CameraSample(const PropertyBlock& block, const BYTE* image, size_t imageBytes) {
    TestSample sample(PROPERTY_BLOCK_SIZE + imageBytes);
    memcpy(sample.Bytes().data(), &block, sizeof(block));
    memcpy(sample.Bytes().data() + PROPERTY_BLOCK_SIZE, image, imageBytes);
    return sample;
}
