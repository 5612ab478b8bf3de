// The capture filter's output pins (see filter_internal.h).
#include "filter_internal.h"
#include "status.h"

#include <ksmedia.h>

#include <cstring>

namespace svproxy {
namespace {

// The leading KS_DATARANGE_VIDEO is copied out of the range bytes by value. A range shorter than
// that struct yields a zeroed value instead of a read past the buffer, so its GUIDs match no video
// type.
KS_DATARANGE_VIDEO ReadVideoRange(const Bytes& range) {
    KS_DATARANGE_VIDEO video = {};
    if (range.size() >= sizeof(video)) std::memcpy(&video, range.data(), sizeof(video));
    return video;
}

// A range counts as video only when it is large enough for the whole video struct and declares the
// video major type and the VideoInfo specifier. Every lookup in this file skips other ranges, but
// they still occupy indices in m_ranges.
bool IsVideoRange(const Bytes& range) {
    if (range.size() < sizeof(KS_DATARANGE_VIDEO)) return false;
    const KS_DATARANGE_VIDEO video = ReadVideoRange(range);
    return IsEqualGUID(video.DataRange.MajorFormat, MEDIATYPE_Video) &&
           IsEqualGUID(video.DataRange.Specifier, FORMAT_VideoInfo);
}

}  // namespace

// m_ranges keeps the KS pin's data ranges in their declared order. Their indices are both the
// GetMediaType positions and the IAMStreamConfig capability indices.
CKsOutputPin::CKsOutputPin(CKsCaptureFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                           const KsPinDescription& pin)
    : CBaseOutputPin(NAME("Kernel Streaming output pin"), filter, lock, phr, name),
      m_pKsFilter(filter),
      m_ksPinId(pin.id),
      m_ranges(pin.dataRanges) {}

// The allocator is decommitted and the KS stream stopped before the pin is destroyed, because the
// stream calls back into this pin as its client.
CKsOutputPin::~CKsOutputPin() { StopStreaming(); }

// IAMStreamConfig is the one interface the pin adds over the base output pin.
STDMETHODIMP CKsOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The type is built from the range. Major type and subtype come from its data range. The format
// block is the range's KS video header, read as a VIDEOINFOHEADER. FALSE also comes back when the
// format block cannot be allocated.
BOOL CKsOutputPin::TypeFromRange(size_t index, CMediaType* pmt) const {
    if (index >= m_ranges.size() || !IsVideoRange(m_ranges[index])) return FALSE;
    const KS_DATARANGE_VIDEO video = ReadVideoRange(m_ranges[index]);
    pmt->InitMediaType();
    pmt->SetType(&video.DataRange.MajorFormat);
    pmt->SetSubtype(&video.DataRange.SubFormat);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetTemporalCompression(video.bTemporalCompression);
    // The samples hold the whole frame the driver writes: its header size.
    pmt->SetSampleSize(video.VideoInfoHeader.bmiHeader.biSizeImage);
    // Only the first sizeof(VIDEOINFOHEADER) bytes of the KS header are copied into the media
    // type. SetFormat copies them, so the local struct may go out of scope afterwards.
    return pmt->SetFormat(reinterpret_cast<BYTE*>(const_cast<KS_VIDEOINFOHEADER*>(&video.VideoInfoHeader)),
                          sizeof(VIDEOINFOHEADER));
}

// The range a type falls in: same subtype and picture size, and a frame
// interval (when one is given) the range allows.
int CKsOutputPin::RangeForType(const CMediaType* pmt) const {
    // Null types, non-video types, non-VideoInfo formats and format blocks that are missing or too
    // short match no range.
    if (!pmt || !IsEqualGUID(pmt->majortype, MEDIATYPE_Video) || !IsEqualGUID(pmt->formattype, FORMAT_VideoInfo) ||
        pmt->cbFormat < sizeof(VIDEOINFOHEADER) || !pmt->pbFormat)
        return -1;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, pmt->pbFormat, sizeof(vih));
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        if (!IsVideoRange(m_ranges[i])) continue;
        const KS_DATARANGE_VIDEO video = ReadVideoRange(m_ranges[i]);
        const KS_BITMAPINFOHEADER& bih = video.VideoInfoHeader.bmiHeader;
        // Width and height must equal the range's exactly, sign included, so a negative (top-down)
        // height only matches a range declaring the same sign.
        if (!IsEqualGUID(pmt->subtype, video.DataRange.SubFormat) || vih.bmiHeader.biWidth != bih.biWidth ||
            vih.bmiHeader.biHeight != bih.biHeight)
            continue;
        // An AvgTimePerFrame of zero leaves the interval open. Otherwise it must lie within the
        // inclusive limits. Example: a range allowing 333333 to 1000000 (30 to 10 frames per
        // second) takes 500000 but rejects 166666.
        if (vih.AvgTimePerFrame != 0 && (vih.AvgTimePerFrame < video.ConfigCaps.MinFrameInterval ||
                                         vih.AvgTimePerFrame > video.ConfigCaps.MaxFrameInterval))
            continue;
        // The first matching range wins, so with overlapping ranges a type always maps to the
        // lowest such index.
        return (int)i;
    }
    return -1;
}

HRESULT CKsOutputPin::CheckMediaType(const CMediaType* pmt) {
    // After SetFormat, acceptance is decided by range index, not by equality. A type in the same
    // range as the chosen format passes, for example the same size and subtype at another allowed
    // frame interval.
    if (RangeForType(pmt) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // A format chosen through IAMStreamConfig is the only one offered.
    if (m_format.IsValid() && RangeForType(&m_format) != RangeForType(pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Without a SetFormat choice, positions map one to one onto m_ranges. With a choice, only position
// 0 exists.
HRESULT CKsOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (m_format.IsValid()) {
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        *pMediaType = m_format;
        return S_OK;
    }
    if ((size_t)iPosition >= m_ranges.size()) return VFW_S_NO_MORE_ITEMS;
    return TypeFromRange((size_t)iPosition, pMediaType) ? S_OK : E_OUTOFMEMORY;
}

// The KS pin is made with the format the filter's intersection gives for the
// connection's range, asked with the type's video header (its frame
// interval among others).
HRESULT CKsOutputPin::CompleteConnect(IPin* pReceivePin) {
    // The base class has set m_mt by the time CompleteConnect runs. RangeForType returning an
    // index guarantees the range is a full KS_DATARANGE_VIDEO and the format holds a whole
    // VIDEOINFOHEADER, which the copy below relies on.
    const int index = RangeForType(&m_mt);
    if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // The copy is edited so that m_ranges stays as the driver declared it.
    Bytes range = m_ranges[(size_t)index];
    // The range's video header is replaced by the connection's. The intersection is then asked for
    // that picture and frame interval, not the range's defaults.
    std::memcpy(range.data() + offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader), m_mt.pbFormat, sizeof(VIDEOINFOHEADER));
    Bytes format;
    NTSTATUS status = m_pKsFilter->Ks().Intersect(m_ksPinId, range, &format);
    if (NT_SUCCESS(status)) status = KsStream::Create(m_pKsFilter->Ks(), m_ksPinId, format, &m_stream);
    if (!NT_SUCCESS(status)) return HResultFromStatus(status);
    // If the base connection step fails, the KS stream just made is dropped so no KS pin outlives
    // a failed connection.
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) m_stream.reset();
    return hr;
}

// Streaming stops while m_stream still exists. Only then is the stream destroyed and the base
// class allowed to release the allocator.
HRESULT CKsOutputPin::BreakConnect() {
    StopStreaming();
    m_stream.reset();
    return CBaseOutputPin::BreakConnect();
}

// The pin's own allocator, sized by the KS pin's framing, whatever the
// input pin offers: the KS pin refuses buffers smaller than its frames.
HRESULT CKsOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = NULL;
    // InitAllocator gives the pin a new allocator of its own. The input pin's allocator is never
    // asked for.
    HRESULT hr = InitAllocator(ppAlloc);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES request = {};
    (void)pPin->GetAllocatorRequirements(&request);  // a hint at most
    // The input pin's requirements can only raise the buffer count. Size, alignment and prefix
    // come from the KS framing.
    hr = DecideBufferSize(*ppAlloc, &request);
    // FALSE tells the input pin the samples are not read-only.
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
    // On failure the allocator reference is dropped and *ppAlloc nulled, so the caller is left
    // holding nothing.
    if (FAILED(hr)) {
        (*ppAlloc)->Release();
        *ppAlloc = NULL;
    }
    return hr;
}

// This needs the KS stream, which exists only after CompleteConnect. Buffers are the larger of the
// framing count and the requested count. Example: the framing gives 4 frames of 614400 bytes; a
// request for 2 yields 4 buffers, and a request for 8 yields 8.
HRESULT CKsOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    if (!m_stream) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES wanted = {};
    wanted.cBuffers = (LONG)m_stream->FrameCount();
    if (pRequest && pRequest->cBuffers > wanted.cBuffers) wanted.cBuffers = pRequest->cBuffers;
    wanted.cbBuffer = (LONG)m_stream->FrameBytes();
    wanted.cbAlign = 1;
    wanted.cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // Fewer buffers than asked are accepted as long as there is at least one. Buffers smaller than
    // a frame are not.
    return actual.cbBuffer < wanted.cbBuffer || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

int CKsOutputPin::ConnectedRange() { return IsConnected() ? RangeForType(&m_mt) : -1; }

// --- IAMStreamConfig --------------------------------------------------------------------

STDMETHODIMP CKsOutputPin::SetFormat(AM_MEDIA_TYPE* pmt) {
    // m_pLock is the filter lock handed to the pin at construction.
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!pmt) {
        // With majortype GUID_NULL, IsValid is false. GetMediaType and CheckMediaType then treat
        // the choice as cleared.
        m_format.InitMediaType();  // every range is offered again
        m_format.majortype = GUID_NULL;
        return S_OK;
    }
    CMediaType wanted(*pmt);
    if (RangeForType(&wanted) < 0) return VFW_E_INVALIDMEDIATYPE;
    // While connected, only the exact current type is accepted; no reconnection is attempted.
    if (IsConnected() && !(wanted == m_mt)) return VFW_E_ALREADY_CONNECTED;
    m_format = wanted;
    return S_OK;
}

// The result is the connection's type, else the SetFormat choice, else range 0's type. E_FAIL
// comes back when there are no ranges or range 0 is not video.
STDMETHODIMP CKsOutputPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
    if (!ppmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    CMediaType current;
    if (IsConnected())
        current = m_mt;
    else if (m_format.IsValid())
        current = m_format;
    else if (!TypeFromRange(0, &current))
        return E_FAIL;
    *ppmt = CreateMediaType(&current);
    // CreateMediaType allocates in task memory; the caller frees the result with DeleteMediaType.
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

// The count includes every range, video or not.
STDMETHODIMP CKsOutputPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
    if (!piCount || !piSize) return E_POINTER;
    *piCount = (int)m_ranges.size();
    *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// An index past the end gives S_FALSE, and a non-video range gives E_FAIL. pSCC must hold the size
// that GetNumberOfCapabilities reports.
STDMETHODIMP CKsOutputPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
    if (!ppmt || !pSCC) return E_POINTER;
    *ppmt = NULL;
    if (iIndex < 0) return E_INVALIDARG;
    if ((size_t)iIndex >= m_ranges.size()) return S_FALSE;
    CMediaType type;
    if (!TypeFromRange((size_t)iIndex, &type)) return E_FAIL;
    const KS_DATARANGE_VIDEO video = ReadVideoRange(m_ranges[(size_t)iIndex]);
    *ppmt = CreateMediaType(&type);
    if (!*ppmt) return E_OUTOFMEMORY;
    // The caps are written only after the type was allocated, so pSCC is left untouched on every
    // failure.
    std::memcpy(pSCC, &video.ConfigCaps, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

// --- Streaming --------------------------------------------------------------------------

LONGLONG CKsOutputPin::ClockTime(PVOID context) {
    // The context is the reference clock that StartStreaming hands to the KS stream. Times are in
    // the clock's 100 ns units.
    REFERENCE_TIME now = 0;
    (void)static_cast<IReferenceClock*>(context)->GetTime(&now);  // a clock always answers its time
    return now;
}

// The clock is referenced until StopStreaming. Clearing m_reported lets one streaming error per
// start reach the graph. With no clock, the stream gets no time callback.
HRESULT CKsOutputPin::StartStreaming(IReferenceClock* clock) {
    if (!m_stream) return VFW_E_NOT_CONNECTED;
    m_pStreamClock = clock;
    if (m_pStreamClock) m_pStreamClock->AddRef();
    m_reported = false;
    NTSTATUS status = m_stream->Pause(this, m_pStreamClock ? ClockTime : NULL, m_pStreamClock);
    if (NT_SUCCESS(status)) return S_OK;
    // A failed start releases the clock here, so nothing stays referenced.
    if (m_pStreamClock) m_pStreamClock->Release();
    m_pStreamClock = NULL;
    return HResultFromStatus(status);
}

HRESULT CKsOutputPin::PauseStreaming() {
    if (!m_stream) return VFW_E_NOT_CONNECTED;
    return HResultFromStatus(m_stream->Pause(this, NULL, NULL));
}

HRESULT CKsOutputPin::RunStreaming(REFERENCE_TIME start) {
    if (!m_stream) return VFW_E_NOT_CONNECTED;
    return HResultFromStatus(m_stream->Run(start));
}

void CKsOutputPin::StopStreaming() {
    // A GetBuffer waiting for a sample fails once the allocator is decommitted.
    if (m_pAllocator) (void)m_pAllocator->Decommit();
    // The stream is stopped only after the decommit. An I/O thread blocked in GetBuffer then fails
    // out instead of holding a buffer the stop waits for.
    if (m_stream) m_stream->Stop();
    if (m_pStreamClock) {
        m_pStreamClock->Release();
        m_pStreamClock = NULL;
    }
}

bool CKsOutputPin::GetBuffer(bool wait, PVOID* data, ULONG* size, PVOID* cookie) {
    IMediaSample* sample = NULL;
    // When wait is false, AM_GBF_NOWAIT makes this return false at once if every sample is in use.
    // Otherwise it blocks until a sample is free or the allocator is decommitted.
    if (!m_pAllocator || FAILED(m_pAllocator->GetBuffer(&sample, NULL, NULL, wait ? 0 : AM_GBF_NOWAIT))) return false;
    BYTE* buffer = NULL;
    if (FAILED(sample->GetPointer(&buffer))) {
        sample->Release();
        return false;
    }
    *data = buffer;
    *size = (ULONG)sample->GetSize();
    *cookie = sample;
    return true;
}

void CKsOutputPin::Deliver(PVOID cookie, const KsFrame& frame) {
    auto* sample = static_cast<IMediaSample*>(cookie);
    (void)sample->SetActualDataLength((LONG)frame.dataUsed);  // within the buffer: the driver wrote it
    // The frame times are copied to locals because SetTime takes non-const pointers. An invalid
    // time leaves the sample untimed.
    REFERENCE_TIME start = frame.start, stop = frame.stop;
    (void)sample->SetTime(frame.timeValid ? &start : NULL, frame.timeValid ? &stop : NULL);
    (void)sample->SetDiscontinuity(frame.discontinuity);
    (void)sample->SetSyncPoint(TRUE);  // every raw frame stands alone
    (void)sample->SetPreroll(FALSE);
    // The sample reference is released whatever Deliver returns. The input pin keeps its own
    // reference if it holds on to the sample.
    const HRESULT hr = CBaseOutputPin::Deliver(sample);
    sample->Release();
    // Downstream refused the stream: the graph stops it, told once.
    if (FAILED(hr) && !m_reported.exchange(true)) (void)m_pKsFilter->Notify(EC_ERRORABORT, hr, 0);
}

// A buffer handed back unfilled returns to the allocator's free list through its last release.
void CKsOutputPin::Recycle(PVOID cookie) { static_cast<IMediaSample*>(cookie)->Release(); }

// m_reported is shared with Deliver, so only the first error of a run, from either path, is sent.
// A device-gone status adds EC_DEVICE_LOST, naming the filter, before the abort.
void CKsOutputPin::StreamFailed(NTSTATUS status) {
    if (m_reported.exchange(true)) return;
    if (IsDeviceGone(status))
        (void)m_pKsFilter->Notify(EC_DEVICE_LOST, (LONG_PTR)static_cast<IBaseFilter*>(m_pKsFilter), 0);
    (void)m_pKsFilter->Notify(EC_ERRORABORT, HResultFromStatus(status), 0);
}

}  // namespace svproxy
