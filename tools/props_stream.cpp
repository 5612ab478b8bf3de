// Decoded pictures from a capture filter (see props_stream.h).
#include "props_stream.h"

#include <qedit.h>
#include <png.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace props {

double Picture::Mean() const
{
    if (rgb.empty()) return 0.0;
    double sum = 0.0;
    for (BYTE b : rgb) sum += b;
    return sum / (double)rgb.size();
}

// Receives the grabber's buffers on the streaming thread and keeps those
// that a waiter asked for.
class DecodedStream::Grabber : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // Owned by the stream, which outlives the graph's use of it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
    STDMETHODIMP BufferCB(double, BYTE* pBuffer, LONG BufferLen) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (wanted_ == 0) return S_OK;
        Picture picture;
        picture.width = width_;
        picture.height = height_;
        const LONG stride = (width_ * 3 + 3) & ~3;
        if (BufferLen < stride * height_) return S_OK;
        picture.rgb.resize((size_t)width_ * height_ * 3);
        // Rows of BGR triplets, bottom-up unless the format said otherwise.
        for (LONG y = 0; y < height_; ++y) {
            const BYTE* src = pBuffer + (size_t)(bottomUp_ ? height_ - 1 - y : y) * stride;
            BYTE* dst = &picture.rgb[(size_t)y * width_ * 3];
            for (LONG x = 0; x < width_; ++x) {
                dst[3 * x + 0] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x + 0];
            }
        }
        pictures_.push_back(std::move(picture));
        --wanted_;
        ready_.notify_all();
        return S_OK;
    }

    // A negative height is a top-down picture.
    void SetSize(LONG width, LONG height)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        width_ = width;
        height_ = height < 0 ? -height : height;
        bottomUp_ = height > 0;
    }
    std::vector<Picture> Next(size_t count, DWORD timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        pictures_.clear();
        wanted_ = count;
        ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return wanted_ == 0; });
        wanted_ = 0;
        return std::move(pictures_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    LONG width_ = 0;
    LONG height_ = 0;
    bool bottomUp_ = true;
    size_t wanted_ = 0;
    std::vector<Picture> pictures_;
};

namespace {

IPin* FirstPin(IBaseFilter* pFilter, PIN_DIRECTION wanted)
{
    IEnumPins* pEnum = NULL;
    if (FAILED(pFilter->EnumPins(&pEnum))) return NULL;
    IPin* pFound = NULL;
    IPin* pPin = NULL;
    while (pFound == NULL && pEnum->Next(1, &pPin, NULL) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == wanted)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}

template <typename T>
void SafeRelease(T** pp)
{
    if (*pp != NULL) {
        (*pp)->Release();
        *pp = NULL;
    }
}

}  // namespace

HRESULT DecodedStream::Start(IBaseFilter* pCapture, std::unique_ptr<DecodedStream>* stream)
{
    std::unique_ptr<DecodedStream> s(new DecodedStream());
    s->grabber_.reset(new Grabber());
    s->capture_ = pCapture;
    pCapture->AddRef();
    ISampleGrabber* pGrabber = NULL;
    IPin* pOut = NULL;
    IPin* pGrabberIn = NULL;
    IPin* pGrabberOut = NULL;
    IPin* pRendererIn = NULL;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  (void**)&s->graph_);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              (void**)&s->grabberFilter_);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_NullRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&s->renderer_);
    if (SUCCEEDED(hr)) hr = s->graph_->AddFilter(pCapture, TEXT("Capture"));
    if (SUCCEEDED(hr)) hr = s->graph_->AddFilter(s->grabberFilter_, TEXT("Grabber"));
    if (SUCCEEDED(hr)) hr = s->graph_->AddFilter(s->renderer_, TEXT("Renderer"));
    if (SUCCEEDED(hr)) hr = s->grabberFilter_->QueryInterface(IID_ISampleGrabber, (void**)&pGrabber);
    if (SUCCEEDED(hr)) {
        AM_MEDIA_TYPE mt;
        memset(&mt, 0, sizeof(mt));
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        mt.formattype = FORMAT_VideoInfo;
        hr = pGrabber->SetMediaType(&mt);
    }
    if (SUCCEEDED(hr)) hr = pGrabber->SetCallback(s->grabber_.get(), 1);
    if (SUCCEEDED(hr)) {
        pOut = FirstPin(pCapture, PINDIR_OUTPUT);
        pGrabberIn = FirstPin(s->grabberFilter_, PINDIR_INPUT);
        pGrabberOut = FirstPin(s->grabberFilter_, PINDIR_OUTPUT);
        pRendererIn = FirstPin(s->renderer_, PINDIR_INPUT);
        if (!pOut || !pGrabberIn || !pGrabberOut || !pRendererIn) hr = E_FAIL;
    }
    // The graph finds the decoder between the camera's Bayer frames and RGB.
    if (SUCCEEDED(hr)) hr = s->graph_->Connect(pOut, pGrabberIn);
    if (SUCCEEDED(hr)) hr = s->graph_->Connect(pGrabberOut, pRendererIn);
    if (SUCCEEDED(hr)) {
        AM_MEDIA_TYPE mt;
        memset(&mt, 0, sizeof(mt));
        hr = pGrabber->GetConnectedMediaType(&mt);
        if (SUCCEEDED(hr)) {
            const VIDEOINFOHEADER* pvih = (const VIDEOINFOHEADER*)mt.pbFormat;
            if (pvih == NULL || pvih->bmiHeader.biHeight == 0 || pvih->bmiHeader.biBitCount != 24)
                hr = VFW_E_INVALIDMEDIATYPE;
            else
                s->grabber_->SetSize(pvih->bmiHeader.biWidth, pvih->bmiHeader.biHeight);
            if (mt.pbFormat != NULL) CoTaskMemFree(mt.pbFormat);
            if (mt.pUnk != NULL) mt.pUnk->Release();
        }
    }
    if (SUCCEEDED(hr)) hr = s->graph_->QueryInterface(IID_IMediaControl, (void**)&s->control_);
    if (SUCCEEDED(hr)) hr = s->control_->Run();
    SafeRelease(&pGrabber);
    SafeRelease(&pOut);
    SafeRelease(&pGrabberIn);
    SafeRelease(&pGrabberOut);
    SafeRelease(&pRendererIn);
    if (FAILED(hr)) return hr;  // the destructor takes down what was built
    *stream = std::move(s);
    return S_OK;
}

DecodedStream::~DecodedStream() { Stop(); }

void DecodedStream::Stop()
{
    if (control_ != NULL) control_->Stop();
    SafeRelease(&control_);
    if (grabberFilter_ != NULL) {
        ISampleGrabber* pGrabber = NULL;
        if (SUCCEEDED(grabberFilter_->QueryInterface(IID_ISampleGrabber, (void**)&pGrabber))) {
            pGrabber->SetCallback(NULL, 0);
            pGrabber->Release();
        }
    }
    if (graph_ != NULL) {
        // Removing the filters breaks their connections and lets the decoder go.
        if (renderer_ != NULL) graph_->RemoveFilter(renderer_);
        if (grabberFilter_ != NULL) graph_->RemoveFilter(grabberFilter_);
        if (capture_ != NULL) graph_->RemoveFilter(capture_);
    }
    SafeRelease(&renderer_);
    SafeRelease(&grabberFilter_);
    SafeRelease(&graph_);
    SafeRelease(&capture_);
}

std::vector<Picture> DecodedStream::Next(size_t Count, DWORD TimeoutMs) { return grabber_->Next(Count, TimeoutMs); }

bool WritePng(const Picture& picture, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)picture.width, (png_uint_32)picture.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (LONG y = 0; y < picture.height; ++y)
            png_write_row(png, (png_const_bytep)&picture.rgb[(size_t)y * picture.width * 3]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

}  // namespace props
