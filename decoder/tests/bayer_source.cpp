/*
 * Serves the configured frames one per sample: each sample gets the frame's property block, then
 * its image, and the data length the frame declares.
 */
#include "bayer_source.h"

#include <string.h>

CBayerSource::CBayerSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CFrameSource(NAME("Bayer source"), pUnk, GUID_NULL, phr, TEXT("Capture")), m_subtype(GUID_NULL) {}

void CBayerSource::Configure(const GUID& subtype, LONG width, LONG height, std::vector<CameraFrame> frames) {
    m_subtype = subtype;
    m_width = width;
    m_height = height;
    m_frames = std::move(frames);
    RestartFrames();
}

void CBayerSource::FrameType(CMediaType* pmt) { MakeCameraType(pmt, m_subtype, m_width, m_height); }

// Past the last frame S_FALSE is returned, which ends the stream. A buffer shorter than block plus
// image fails with E_FAIL. A frame's actualLength lets a test declare a short sample; for a 4x2
// image with -1, *pLength is PROPERTY_BLOCK_SIZE + 8.
HRESULT CBayerSource::WriteFrame(LONG n, BYTE* pBuffer, LONG size, LONG* pLength) {
    if (n >= (LONG)m_frames.size()) return S_FALSE;
    const CameraFrame& frame = m_frames[n];
    const LONG full = (LONG)(PROPERTY_BLOCK_SIZE + frame.image.size());
    if (size < full) return E_FAIL;
    memcpy(pBuffer, &frame.block, PROPERTY_BLOCK_SIZE);
    memcpy(pBuffer + PROPERTY_BLOCK_SIZE, frame.image.data(), frame.image.size());
    *pLength = frame.actualLength < 0 ? full : frame.actualLength;
    return S_OK;
}
