// A test source that plays camera frames: each sample is a property block
// followed by the image, as the capture driver delivers them, with a chosen
// subtype and size. Frames are played in order, then end of stream.
#pragma once

#include <streams.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "camera_frame.h"

struct CameraFrame {
    PropertyBlock block;
    std::vector<BYTE> image;  // width x height samples, top-down
    LONG actualLength = -1;   // the sample's data length; -1: block + image
};

class CBayerSource;

class CBayerStream : public CSourceStream {
public:
    CBayerStream(HRESULT* phr, CBayerSource* pSource);
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    CBayerSource* m_pSource;
};

class CBayerSource : public CSource {
public:
    CBayerSource(LPUNKNOWN pUnk, HRESULT* phr);

    // Set before the source connects.
    void Configure(const GUID& subtype, LONG width, LONG height, std::vector<CameraFrame> frames);

    IPin* OutputPin() { return m_pStream; }
    LONG FramesSent() const { return m_framesSent.load(); }

private:
    friend class CBayerStream;
    CBayerStream* m_pStream;
    GUID m_subtype;
    LONG m_width = 0;
    LONG m_height = 0;
    std::vector<CameraFrame> m_frames;
    std::atomic<LONG> m_framesSent{0};
};
