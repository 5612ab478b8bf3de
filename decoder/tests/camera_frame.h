// Camera frames as the capture driver delivers them to the decoder: a video
// type of a camera format, and a sample that holds one frame (the property
// block, then the image). The decoder's tests and its benchmark build their
// input with these.
#pragma once

#include <streams.h>

#include <svtest/media_sample.h>

#include <stddef.h>

#include "PropertyBlock.h"

// A video type of a camera format: biCompression the subtype's FOURCC
// (subtype.Data1), one frame every 333333 (100-ns units), biSizeImage and
// the sample size width x |height| x bytes + PROPERTY_BLOCK_SIZE.
void MakeCameraType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, WORD bitCount = 8);

// A sample of PROPERTY_BLOCK_SIZE + imageBytes bytes, all of them data: the
// block at its head (the rest of the block's room zero), then the image.
TestSample CameraSample(const PropertyBlock& block, const BYTE* image, size_t imageBytes);
