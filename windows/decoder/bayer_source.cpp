/*
 * CBayerStream serves a fixed list of raw frames through one DirectShow output pin. SetFrames
 * records the format and the frames; GetMediaType builds the single type offered from them, and
 * DecideBufferSize sizes the buffers to that type once it is connected. FillBuffer then copies one
 * frame into each sample on the pin's thread until the list runs out. OnThreadCreate rewinds to
 * the first frame each time streaming starts, so a stopped graph plays the frames again from the
 * beginning. CBayerSource only creates the pin.
 */
#include "bayer_source.h"

#include <string.h>

#include "decoder_ids.h"

namespace {

// Frames are 30 a second; the graph runs without a clock, so only the order
// counts.
const REFERENCE_TIME kFrameTime = 333333;

}  // namespace

CBayerStream::CBayerStream(HRESULT* phr, CBayerSource* filter)
    : CSourceStream(TEXT("Bayer source pin"), phr, filter, L"Capture"), m_subtype(GUID_NULL) {}

void CBayerStream::SetFrames(const GUID& subtype, LONG width, LONG height, bool topDown,
                             const std::vector<std::vector<BYTE>>& frames) {
    m_subtype = subtype;
    m_width = width;
    m_height = height;
    m_topDown = topDown;
    m_frames = frames;
}

HRESULT CBayerStream::GetMediaType(CMediaType* type) {
    VIDEOINFOHEADER* format = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (format == NULL) return E_OUTOFMEMORY;
    ZeroMemory(format, sizeof(VIDEOINFOHEADER));
    // Rows are padded to whole 32-bit words: a width of 90 gives (720 + 31) / 32 = 23 words, so 92
    // bytes.
    const LONG rowBytes = (m_width * 8 + 31) / 32 * 4;
    format->AvgTimePerFrame = kFrameTime;
    format->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format->bmiHeader.biWidth = m_width;
    // A negative biHeight marks the frame as top-down.
    format->bmiHeader.biHeight = m_topDown ? -m_height : m_height;
    format->bmiHeader.biPlanes = 1;
    format->bmiHeader.biBitCount = 8;
    // The compression code is the FOURCC that BayerSubtype places in Data1.
    format->bmiHeader.biCompression = m_subtype.Data1;
    // A sample holds the padded image plus the property block: 160 by 120 gives 160 * 120 + 512 =
    // 19712 bytes.
    format->bmiHeader.biSizeImage = rowBytes * m_height + kPropertyBlockBytes;
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&m_subtype);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(format->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CBayerStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // m_mt is the type agreed at connection, the one GetMediaType built, so biSizeImage is the
    // full sample size.
    const VIDEOINFOHEADER* format = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.Format());
    request->cBuffers = 2;
    request->cbBuffer = format->bmiHeader.biSizeImage;
    // An alignment of zero is not a valid request to the allocator.
    if (request->cbAlign == 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant smaller buffers than asked; they could not hold a whole frame.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CBayerStream::OnThreadCreate() {
    m_next = 0;
    return S_OK;
}

HRESULT CBayerStream::FillBuffer(IMediaSample* sample) {
    // S_FALSE tells CSourceStream that no frames remain, so it ends the stream.
    if (m_next >= m_frames.size()) return S_FALSE;
    const std::vector<BYTE>& frame = m_frames[m_next];
    BYTE* data = NULL;
    // A frame that does not fit the sample fails the stream rather than being cut short.
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < (LONG)frame.size()) return E_FAIL;
    memcpy(data, frame.data(), frame.size());
    sample->SetActualDataLength((LONG)frame.size());
    // Frame n spans n to n + 1 frame times: frame 2 runs from 666666 to 999999.
    REFERENCE_TIME start = (REFERENCE_TIME)m_next * kFrameTime, end = start + kFrameTime;
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    ++m_next;
    return S_OK;
}

CBayerSource::CBayerSource(HRESULT* phr) : CSource(TEXT("Bayer source"), NULL, CLSID_SvBayerSource, phr) {
    m_stream = new CBayerStream(phr, this);  // adds itself to the filter's pins
}
