// A test source that plays camera frames: each sample is a property block
// followed by the image, as the capture driver delivers them, with a chosen
// subtype and size. Frames are played in order, then end of stream.
#pragma once

#include <streams.h>

#include <svtest/frame_source.h>

#include <vector>

#include "camera_frame.h"

struct CameraFrame {
    PropertyBlock block;
    std::vector<BYTE> image;  // width x height samples, top-down
    LONG actualLength = -1;   // the sample's data length; -1: block + image
};

class CBayerSource : public CFrameSource {
public:
    CBayerSource(LPUNKNOWN pUnk, HRESULT* phr);

    // Set before the source connects.
    void Configure(const GUID& subtype, LONG width, LONG height, std::vector<CameraFrame> frames);

protected:
    void FrameType(CMediaType* pmt) override;
    HRESULT WriteFrame(LONG n, BYTE* pBuffer, LONG size, LONG* pLength) override;

private:
    GUID m_subtype;
    LONG m_width = 0;
    LONG m_height = 0;
    std::vector<CameraFrame> m_frames;
};
