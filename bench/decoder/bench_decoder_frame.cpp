#include "bench_decoder_frame.h"

#include <cstring>
#include <random>
#include <vector>

#include "SorvineDec.h"

namespace decoder_bench {

namespace {

// A media sample over a buffer of its own, as an allocator would lend it.
class BenchSample : public IMediaSample {
public:
    explicit BenchSample(size_t size) : m_buffer(size), m_actual((LONG)size) {}
    std::vector<BYTE>& Bytes() { return m_buffer; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override {
        *ppBuffer = m_buffer.data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return (LONG)m_buffer.size(); }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_actual; }
    STDMETHODIMP SetActualDataLength(LONG lActual) override {
        m_actual = lActual;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override {
        *ppMediaType = NULL;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    std::vector<BYTE> m_buffer;
    LONG m_actual;
};

void VideoType(CMediaType* pmt, const GUID& subtype, DWORD compression, LONG width, LONG height, WORD bits,
               DWORD extra) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvi = (VIDEOINFOHEADER*)pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    memset(pvi, 0, sizeof(*pvi));
    pvi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvi->bmiHeader.biWidth = width;
    pvi->bmiHeader.biHeight = height;
    pvi->bmiHeader.biPlanes = 1;
    pvi->bmiHeader.biBitCount = bits;
    pvi->bmiHeader.biCompression = compression;
    pvi->bmiHeader.biSizeImage = (DWORD)(((width * bits + 31) / 32) * 4 * (height < 0 ? -height : height)) + extra;
    pmt->SetSampleSize(pvi->bmiHeader.biSizeImage);
}

// A filter with its types set, transforming one camera frame per call, as
// the receive step calls it (no graph around it).
class TransformSource : public FrameSource {
public:
    TransformSource(const Case& c, LONG width, LONG height)
        : m_in(PROPERTY_BLOCK_SIZE + size_t(width) * height),
          m_out(size_t((c.outputBits / 8 * width + 3) & ~3) * height) {
        HRESULT hr = S_OK;
        m_filter = static_cast<CSorvineDec*>(CSorvineDec::CreateInstance(NULL, &hr));
        m_filter->NonDelegatingAddRef();
        std::mt19937 rng(1);
        for (auto& v : m_in.Bytes()) v = static_cast<BYTE>(rng());
        PropertyBlock block;
        memset(&block, 0, sizeof(block));
        if (c.everyControl) {
            // Gamma 1, brightness, contrast, hue, saturation, sharpness 2,
            // colour on; mirror.
            const int values[7] = {15, 130, 10, 120, 2, 1, 1};
            for (int id = 0; id < 7; ++id) {
                block.VideoProcAmp[id].Value = static_cast<SHORT>(values[id]);
                block.VideoProcAmp[id].Flags = PROPERTY_FLAG_MANUAL;
            }
            block.VideoControlMode = VIDEO_CONTROL_MIRROR;
        }
        memcpy(m_in.Bytes().data(), &block, sizeof(block));

        CMediaType input, output;
        VideoType(&input, c.mono ? MEDIASUBTYPE_B1BW : MEDIASUBTYPE_B1BG, c.mono ? FOURCC_B1BW : FOURCC_B1BG, width,
                  height, 8, PROPERTY_BLOCK_SIZE);
        // A bottom-up output, as renderers usually ask for.
        VideoType(&output, c.outputBits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24, BI_RGB, width, height,
                  (WORD)c.outputBits, 0);
        m_ok = m_filter->CheckInputType(&input) == S_OK && m_filter->CheckTransform(&input, &output) == S_OK &&
               m_filter->SetMediaType(PINDIR_INPUT, &input) == S_OK &&
               m_filter->SetMediaType(PINDIR_OUTPUT, &output) == S_OK;
    }
    ~TransformSource() override { m_filter->NonDelegatingRelease(); }

    bool Ok() const { return m_ok; }
    bool Decode() override { return m_filter->Transform(&m_in, &m_out) == S_OK; }
    int64_t OutputBytes() const override { return int64_t(const_cast<BenchSample&>(m_out).Bytes().size()); }

private:
    CSorvineDec* m_filter = nullptr;
    BenchSample m_in;
    BenchSample m_out;
    bool m_ok = false;
};

}  // namespace

std::unique_ptr<FrameSource> MakeSource(const Case& c, int width, int height) {
    auto source = std::make_unique<TransformSource>(c, width, height);
    if (!source->Ok()) return nullptr;
    return source;
}

}  // namespace decoder_bench
