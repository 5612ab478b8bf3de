// The decoder filter: media types on both pins, buffer sizing, the work
// images per frame size, and the transform step that runs the converter.

#include "SorvineDec.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

// The input subtypes by input index, with the FOURCC each format carries
// and its bits a sample.
struct InputSubtype {
    const GUID* subtype;
    DWORD fourcc;
    WORD bitCount;
};
const InputSubtype kInputSubtypes[INPUT_SUBTYPE_COUNT] = {
    {&MEDIASUBTYPE_B1GB, FOURCC_B1GB, 8},  {&MEDIASUBTYPE_B1GR, FOURCC_B1GR, 8},
    {&MEDIASUBTYPE_B1BG, FOURCC_B1BG, 8},  {&MEDIASUBTYPE_B1RG, FOURCC_B1RG, 8},
    {&MEDIASUBTYPE_B1BW, FOURCC_B1BW, 8},  {&MEDIASUBTYPE_B2GB, FOURCC_B2GB, 16},
    {&MEDIASUBTYPE_B2GR, FOURCC_B2GR, 16}, {&MEDIASUBTYPE_B2BG, FOURCC_B2BG, 16},
    {&MEDIASUBTYPE_B2RG, FOURCC_B2RG, 16}, {&MEDIASUBTYPE_B2BW, FOURCC_B2BW, 16},
};

// The output subtypes by output index.
const GUID* const kOutputSubtypes[OUTPUT_SUBTYPE_COUNT] = {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32,
                                                           &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB8};

const DWORD kPaletteFormatSize = sizeof(VIDEOINFOHEADER) + 256 * sizeof(RGBQUAD);
static_assert(kPaletteFormatSize == 1112, "an RGB8 format carries 256 palette entries");

LONG InputIndexOf(const GUID& subtype) {
    for (LONG i = 0; i < INPUT_SUBTYPE_COUNT; ++i)
        if (IsEqualGUID(subtype, *kInputSubtypes[i].subtype)) return i;
    return -1;
}

LONG OutputIndexOf(const GUID& subtype) {
    for (LONG i = 0; i < OUTPUT_SUBTYPE_COUNT; ++i)
        if (IsEqualGUID(subtype, *kOutputSubtypes[i])) return i;
    return -1;
}

// Bytes of an uncompressed image of this header: rows padded to four bytes.
// In 64 bits, so that no header can overflow the sum.
LONGLONG BitmapBytes(const BITMAPINFOHEADER& bmi) {
    const LONGLONG height = bmi.biHeight < 0 ? -(LONGLONG)bmi.biHeight : (LONGLONG)bmi.biHeight;
    return height * (((LONGLONG)bmi.biWidth * bmi.biBitCount + 31) / 32) * 4;
}

BOOL HasVideoInfo(const AM_MEDIA_TYPE* pmt) {
    return IsEqualGUID(pmt->formattype, FORMAT_VideoInfo) && pmt->pbFormat != NULL &&
           pmt->cbFormat >= sizeof(VIDEOINFOHEADER);
}

const BITMAPINFOHEADER& HeaderOf(const AM_MEDIA_TYPE* pmt) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
}

BOOL HasConverters(LONG inputIndex) {
    for (LONG output = 0; output < OUTPUT_SUBTYPE_COUNT; ++output)
        if (CFramePipeline::ConverterTable[inputIndex * OUTPUT_SUBTYPE_COUNT + output] != NULL) return TRUE;
    return FALSE;
}

static_assert(sizeof(int) == 4 && sizeof(LONGLONG) == 8, "the stream holds an int32 and two int64");

// 100-nanosecond units in a second.
const double kUnitsPerSecond = 10000000.0;

// Reads exactly cb bytes: a short read is as much a failure as a failed one,
// since a value read in part is not the value that was written.
HRESULT ReadExactly(IStream* pStream, void* pv, ULONG cb) {
    ULONG cbRead = 0;
    HRESULT hr = pStream->Read(pv, cb, &cbRead);
    if (FAILED(hr)) return hr;
    return cbRead == cb ? S_OK : STG_E_READFAULT;
}

}  // namespace

LONGLONG EffectSecondsToUnits(double seconds) {
    const double units = seconds * kUnitsPerSecond;
    // The conversion of a double beyond the 64-bit range is undefined.
    if (units != units) return 0;
    if (units >= 9223372036854775807.0) return 0x7FFFFFFFFFFFFFFFLL;
    if (units <= -9223372036854775808.0) return -0x7FFFFFFFFFFFFFFFLL - 1;
    return (LONGLONG)units;
}

double EffectUnitsToSeconds(LONGLONG units) { return (double)units / 1e7; }

CUnknown* WINAPI CSorvineDec::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    ASSERT(phr != NULL);
    CSorvineDec* pFilter = new (std::nothrow) CSorvineDec(NAME("SorvineDecoder"), pUnk, phr);
    if (pFilter == NULL && phr != NULL) *phr = E_OUTOFMEMORY;
    return pFilter;
}

CSorvineDec::CSorvineDec(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(pName, pUnk, CLSID_SorvineDec),
      CPersistStream(pUnk, phr),
      m_inputWidth(0),
      m_outputWidth(0),
      m_inputHeight(0),
      m_outputHeight(0),
      m_inputStep(0),
      m_outputStep(0),
      m_inputStart(0),
      m_outputStart(0),
      m_inputIndex(0),
      m_outputIndex(0),
      m_converter(NULL),
      m_effectId(EFFECT_ID_DEFAULT),
      m_effectStart(0),
      m_effectLength(0) {
    UNREFERENCED_PARAMETER(phr);
    memset(&m_inputFormat, 0, sizeof(m_inputFormat));
    memset(&m_outputFormat, 0, sizeof(m_outputFormat));
    m_inputSubtype = GUID_NULL;
    m_outputSubtype = GUID_NULL;
    InitEffectSettings();
    // Chooses the processor build for every primitive; a warning only says
    // which build was chosen and changes nothing here.
    (void)InitProcessorDispatch();
}

CSorvineDec::~CSorvineDec() { FreeWorkImages(); }

void CSorvineDec::InitEffectSettings() {
    char start[60];
    char length[60];
    GetProfileStringA("Quartz", "EffectStart", EFFECT_START_DEFAULT, start, sizeof(start));
    GetProfileStringA("Quartz", "EffectLength", EFFECT_LENGTH_DEFAULT, length, sizeof(length));
    // The C runtime's conversion in the "C" locale that no part of the
    // module changes: the decimal point is always ".", and text that is not
    // a number reads as 0.
    CAutoLock lock(&m_csEffect);
    m_effectId = EFFECT_ID_DEFAULT;
    m_effectStart = EffectSecondsToUnits(strtod(start, NULL));
    m_effectLength = EffectSecondsToUnits(strtod(length, NULL));
}

STDMETHODIMP CSorvineDec::GetEffectSettings(int* effectNum, double* effectStart, double* effectLength) {
    CAutoLock lock(&m_csEffect);
    if (effectNum == NULL || effectStart == NULL || effectLength == NULL) return E_POINTER;
    *effectNum = m_effectId;
    *effectStart = EffectUnitsToSeconds(m_effectStart);
    *effectLength = EffectUnitsToSeconds(m_effectLength);
    return S_OK;
}

STDMETHODIMP CSorvineDec::SetEffectSettings(int effectNum, double effectStart, double effectLength) {
    CAutoLock lock(&m_csEffect);
    m_effectId = effectNum;
    m_effectStart = EffectSecondsToUnits(effectStart);
    m_effectLength = EffectSecondsToUnits(effectLength);
    SetDirty(TRUE);
    return S_OK;
}

HRESULT CSorvineDec::ReadFromStream(IStream* pStream) {
    if (pStream == NULL) return E_POINTER;
    // Each value is read outside the lock (the stream is the caller's and
    // may take its time) and stored under it.
    int effectId = 0;
    HRESULT hr = ReadExactly(pStream, &effectId, sizeof(effectId));
    if (FAILED(hr)) return hr;
    {
        CAutoLock lock(&m_csEffect);
        m_effectId = effectId;
    }
    LONGLONG units = 0;
    hr = ReadExactly(pStream, &units, sizeof(units));
    if (FAILED(hr)) return hr;
    {
        CAutoLock lock(&m_csEffect);
        m_effectStart = units;
    }
    hr = ReadExactly(pStream, &units, sizeof(units));
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csEffect);
    m_effectLength = units;
    return S_OK;
}

STDMETHODIMP CSorvineDec::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IIPEffect)) {
        return GetInterface(static_cast<IIPEffect*>(this), ppv);
    }
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    }
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSorvineDec::GetPages(CAUUID* pPages) {
    if (pPages == NULL) return E_POINTER;
    pPages->cElems = 1;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pPages->pElems == NULL) {
        pPages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pPages->pElems[0] = CLSID_SorvineDecProp;
    return NOERROR;
}

void CSorvineDec::GetImageLayout(const VIDEOINFOHEADER* pFormat, LONG* pWidth, LONG* pHeight, LONG* pStep,
                                 LONG* pStart, BOOL forceTopDown) {
    const BITMAPINFOHEADER& bmi = pFormat->bmiHeader;
    LONG rowBytes;
    if (bmi.biBitCount == 0 || bmi.biBitCount % 8 != 0) {
        rowBytes = bmi.biWidth;
    } else {
        rowBytes = (bmi.biBitCount / 8 * bmi.biWidth + 3) & ~3;
    }
    const RECT& rc = pFormat->rcSource;
    const BOOL topDown = bmi.biHeight < 0 || forceTopDown;
    if (rc.right <= rc.left || rc.bottom <= rc.top) {
        *pWidth = bmi.biWidth;
        *pHeight = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
        *pStep = topDown ? rowBytes : -rowBytes;
        *pStart = topDown ? 0 : rowBytes * (*pHeight - 1);
    } else {
        *pWidth = rc.right - rc.left;
        *pHeight = rc.bottom - rc.top;
        const LONG columnBytes = bmi.biBitCount * rc.left / 8;
        *pStep = topDown ? rowBytes : -rowBytes;
        *pStart = (topDown ? rowBytes * rc.top : rowBytes * (bmi.biHeight - rc.top - 1)) + columnBytes;
    }
}

BOOL CSorvineDec::IsDecodableInput(const CMediaType* pmt, LONG* pIndex) {
    if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Video)) return FALSE;
    const LONG index = InputIndexOf(pmt->subtype);
    if (index < 0) return FALSE;
    if (!HasVideoInfo(pmt)) return FALSE;
    const BITMAPINFOHEADER& bmi = HeaderOf(pmt);
    if (bmi.biSizeImage != 0 && (LONGLONG)bmi.biSizeImage != BitmapBytes(bmi) + PROPERTY_BLOCK_SIZE) return FALSE;
    if (bmi.biCompression != kInputSubtypes[index].fourcc) return FALSE;
    if (bmi.biBitCount != kInputSubtypes[index].bitCount) return FALSE;
    if (pIndex != NULL) *pIndex = index;
    return TRUE;
}

BOOL CSorvineDec::IsConvertibleOutput(const CMediaType* pmtIn, const CMediaType* pmtOut) {
    if (!IsEqualGUID(pmtOut->majortype, MEDIATYPE_Video)) return FALSE;
    const LONG outputIndex = OutputIndexOf(pmtOut->subtype);
    if (outputIndex < 0) return FALSE;
    if (!HasVideoInfo(pmtOut) || !HasVideoInfo(pmtIn)) return FALSE;
    const BITMAPINFOHEADER& out = HeaderOf(pmtOut);
    const BITMAPINFOHEADER& in = HeaderOf(pmtIn);
    if (out.biBitCount != 32 && out.biBitCount != 24 && out.biBitCount != 8) return FALSE;
    // A writer stores whole pixels of its subtype: rows of fewer bytes a
    // pixel would let it run past the end of the buffer.
    if (out.biBitCount / 8 < CFramePipeline::OutputPixelBytes[outputIndex]) return FALSE;
    if (out.biCompression != BI_RGB) return FALSE;
    if (out.biSizeImage != 0 && (LONGLONG)out.biSizeImage != BitmapBytes(out)) return FALSE;
    if (out.biWidth != in.biWidth) return FALSE;
    const LONGLONG outHeight = out.biHeight < 0 ? -(LONGLONG)out.biHeight : (LONGLONG)out.biHeight;
    const LONGLONG inHeight = in.biHeight < 0 ? -(LONGLONG)in.biHeight : (LONGLONG)in.biHeight;
    return outHeight == inHeight;
}

HRESULT CSorvineDec::CheckInputType(const CMediaType* mtIn) {
    if (mtIn == NULL) return E_POINTER;
    LONG index = -1;
    if (!IsDecodableInput(mtIn, &index)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Only B1BG and B1BW frames have converters; the other subtypes are
    // refused here rather than failing every frame later.
    return HasConverters(index) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSorvineDec::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (mtIn == NULL || mtOut == NULL) return E_POINTER;
    return IsConvertibleOutput(mtIn, mtOut) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSorvineDec::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (pMediaType == NULL) return E_POINTER;
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 3) return VFW_S_NO_MORE_ITEMS;

    const CMediaType& input = m_pInput->CurrentMediaType();
    if (!HasVideoInfo(&input)) return E_UNEXPECTED;
    const DWORD formatSize = iPosition == 3 ? kPaletteFormatSize : sizeof(VIDEOINFOHEADER);
    BYTE* pFormat = pMediaType->AllocFormatBuffer(formatSize);
    if (pFormat == NULL) return E_OUTOFMEMORY;
    memset(pFormat, 0, formatSize);

    VIDEOINFO* pVideoInfo = reinterpret_cast<VIDEOINFO*>(pFormat);
    BITMAPINFOHEADER& bmi = pVideoInfo->bmiHeader;
    bmi.biBitCount = iPosition <= 1 ? 32 : iPosition == 2 ? 24 : 8;
    if (iPosition == 3) {
        bmi.biClrUsed = 256;
        for (int i = 0; i < 256; ++i) {
            pVideoInfo->bmiColors[i].rgbBlue = (BYTE)i;
            pVideoInfo->bmiColors[i].rgbGreen = (BYTE)i;
            pVideoInfo->bmiColors[i].rgbRed = (BYTE)i;
            pVideoInfo->bmiColors[i].rgbReserved = 0;
        }
    }
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = HeaderOf(&input).biWidth;
    bmi.biHeight = HeaderOf(&input).biHeight;
    bmi.biPlanes = 1;
    bmi.biSizeImage = GetBitmapSize(&bmi);
    bmi.biClrImportant = 0;

    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    if (iPosition == 0) {
        pMediaType->SetSubtype(&MEDIASUBTYPE_ARGB32);
    } else {
        const GUID subtype = GetBitmapSubtype(&bmi);
        pMediaType->SetSubtype(&subtype);
    }
    pMediaType->SetSampleSize(bmi.biSizeImage);
    return S_OK;
}

HRESULT CSorvineDec::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest) {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (pAllocator == NULL || pRequest == NULL) return E_POINTER;
    if (pRequest->cbAlign == 0) pRequest->cbAlign = 8;
    if (pRequest->cBuffers == 0) pRequest->cBuffers = 1;
    pRequest->cbBuffer = (LONG)m_pOutput->CurrentMediaType().GetSampleSize();
    ASSERT(pRequest->cbBuffer != 0);

    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAllocator->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    ASSERT(actual.cBuffers >= 1);
    if (actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT CSorvineDec::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (pmt == NULL) return E_POINTER;
    ASSERT(IsEqualGUID(pmt->formattype, FORMAT_VideoInfo));
    // The pins check every type before they set it; a format too short to
    // read is refused all the same.
    if (!HasVideoInfo(pmt)) return VFW_E_TYPE_NOT_ACCEPTED;

    if (direction == PINDIR_OUTPUT) {
        memcpy(&m_outputFormat, pmt->pbFormat, sizeof(VIDEOINFOHEADER));
        GetImageLayout(&m_outputFormat, &m_outputWidth, &m_outputHeight, &m_outputStep, &m_outputStart, FALSE);
        const LONG outputHeight = m_outputHeight < 0 ? -m_outputHeight : m_outputHeight;
        const LONG inputHeight = m_inputHeight < 0 ? -m_inputHeight : m_inputHeight;
        if (m_outputWidth != m_inputWidth || outputHeight != inputHeight) return VFW_E_TYPE_NOT_ACCEPTED;
        m_outputSubtype = pmt->subtype;
        const LONG index = OutputIndexOf(pmt->subtype);
        if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        m_outputIndex = index;
    } else {
        memcpy(&m_inputFormat, pmt->pbFormat, sizeof(VIDEOINFOHEADER));
        // The camera's image is top-down whatever the sign of biHeight.
        GetImageLayout(&m_inputFormat, &m_inputWidth, &m_inputHeight, &m_inputStep, &m_inputStart, TRUE);
        m_inputSubtype = pmt->subtype;
        const LONG index = InputIndexOf(pmt->subtype);
        if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        m_inputIndex = index;
        if (FAILED(AllocateWorkImages(m_inputWidth, m_inputHeight))) {
            // Nothing may stream on a half-made set of work images: the type
            // is refused and the next one of any size allocates afresh.
            m_converter = NULL;
            return E_OUTOFMEMORY;
        }
    }
    m_converter = ConverterTable[m_inputIndex * OUTPUT_SUBTYPE_COUNT + m_outputIndex];
    return S_OK;
}

HRESULT CSorvineDec::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    if (pIn == NULL || pOut == NULL) return E_POINTER;

    // The downstream filter changed the output type: take it when it fits.
    AM_MEDIA_TYPE* pmtOut = NULL;
    if (pOut->GetMediaType(&pmtOut) == S_OK && pmtOut != NULL) {
        HRESULT hr = m_pOutput->CheckMediaType(reinterpret_cast<CMediaType*>(pmtOut));
        if (hr == S_OK) hr = m_pOutput->SetMediaType(reinterpret_cast<CMediaType*>(pmtOut));
        DeleteMediaType(pmtOut);
        if (hr != S_OK) return E_FAIL;
    }

    const HRESULT hrPreroll = pIn->IsPreroll();
    if (hrPreroll == S_OK) {
        pOut->SetPreroll(TRUE);
    } else if (hrPreroll == S_FALSE) {
        pOut->SetPreroll(FALSE);
    } else {
        return E_UNEXPECTED;
    }

    BYTE* pInData = NULL;
    BYTE* pOutData = NULL;
    HRESULT hr = pIn->GetPointer(&pInData);
    if (FAILED(hr)) return hr;
    hr = pOut->GetPointer(&pOutData);
    if (FAILED(hr)) return hr;

    if (m_converter == NULL || !HasWorkImages()) return E_UNEXPECTED;

    // The pipelines read the block and m_size.height rows of m_size.width
    // samples, m_inputStep apart; a shorter sample (a truncated frame) is
    // dropped and the stream goes on.
    const LONGLONG width = m_size.width;
    const LONGLONG height = m_size.height;
    if ((LONGLONG)m_inputStep < width) return S_FALSE;
    const LONGLONG inputNeeded = PROPERTY_BLOCK_SIZE + (height - 1) * m_inputStep + width;
    if ((LONGLONG)pIn->GetActualDataLength() < inputNeeded) return S_FALSE;

    // The writers store m_size.height rows of whole pixels, |step| apart,
    // from the start of the buffer.
    const LONGLONG outRow = m_outputStep < 0 ? -(LONGLONG)m_outputStep : (LONGLONG)m_outputStep;
    const LONGLONG outPixels = width * OutputPixelBytes[m_outputIndex];
    if (outRow < outPixels || (LONGLONG)pOut->GetSize() < (height - 1) * outRow + outPixels) {
        return VFW_E_BUFFER_OVERFLOW;
    }

    BYTE* pImage = pInData + PROPERTY_BLOCK_SIZE;
    const LONG result = (this->*m_converter)(m_inputWidth, m_inputHeight, pImage, m_inputStep, pImage + m_inputStart,
                                             pOutData, m_outputStep, pOutData + m_outputStart,
                                             reinterpret_cast<const PropertyBlock*>(pInData));
    return result == CONVERTER_DELIVER ? S_OK : S_FALSE;
}
