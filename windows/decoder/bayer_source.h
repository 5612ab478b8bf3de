// A test source filter on our base classes that plays raw camera frames
// (property block and Bayer image) with the format the camera offers, one
// sample a frame, then ends the stream.
#pragma once

#include <streams.h>

#include <vector>

class CBayerSource;

class CBayerStream : public CSourceStream {
public:
    CBayerStream(HRESULT* phr, CBayerSource* filter);

    // Sets the format and the frames of the next run; only while the pin is
    // not connected. subtype's first field is the FOURCC.
    void SetFrames(const GUID& subtype, LONG width, LONG height, bool topDown,
                   const std::vector<std::vector<BYTE>>& frames);

protected:
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;

private:
    GUID m_subtype;
    LONG m_width = 0;
    LONG m_height = 0;
    bool m_topDown = false;
    std::vector<std::vector<BYTE>> m_frames;
    size_t m_next = 0;  // on the pin's thread only
};

class CBayerSource : public CSource {
public:
    explicit CBayerSource(HRESULT* phr);
    CBayerStream* Stream() { return m_stream; }

private:
    CBayerStream* m_stream;  // owned by CSource
};
