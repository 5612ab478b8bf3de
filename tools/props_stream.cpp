// Decoded pictures from a capture filter (see props_stream.h).
#include "props_stream.h"

#include <algorithm>
#include <chrono>

namespace props {

double MeanOf(const Picture& picture)
{
    if (picture.rgb.empty()) return 0.0;
    double sum = 0.0;
    for (uint8_t b : picture.rgb) sum += b;
    return sum / (double)picture.rgb.size();
}

HRESULT DecodedStream::Start(IBaseFilter* pCapture, std::unique_ptr<DecodedStream>* stream)
{
    std::unique_ptr<DecodedStream> s(new DecodedStream());
    capture::GraphRequest request;
    request.layout = capture::Layout::Rgb24;
    HRESULT hr = capture::CaptureGraph::Build(pCapture, request, &s->graph_);
    if (SUCCEEDED(hr)) hr = s->graph_->Run();
    if (FAILED(hr)) return hr;
    *stream = std::move(s);
    return S_OK;
}

std::vector<Picture> DecodedStream::Next(size_t Count, DWORD TimeoutMs, const std::function<void(size_t)>& Progress)
{
    const auto moment = std::chrono::steady_clock::now();
    const auto deadline = moment + std::chrono::milliseconds(TimeoutMs);
    const std::vector<BYTE>& format = graph_->PictureFormat();
    const VIDEOINFOHEADER* pvih = (const VIDEOINFOHEADER*)format.data();
    std::vector<Picture> pictures;
    capture::GrabbedFrame frame;
    while (pictures.size() < Count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // A second at most per wait, so that Progress hears of a stream that
        // has stalled.
        const HRESULT hr = graph_->NextFrame((DWORD)std::min<long long>(left.count(), 1000), &frame);
        if (hr == VFW_E_TIMEOUT) {
            if (Progress) Progress(pictures.size());
            continue;
        }
        if (hr != S_OK) break;
        // Frames that came before the moment show the camera as it was; a
        // frame the decoder dropped carries no picture.
        if (frame.rawArrival < moment || frame.picture.empty()) continue;
        pictures.push_back(capture::PictureFromDib(pvih->bmiHeader, NULL, frame.picture.data(), frame.picture.size()));
        if (Progress) Progress(pictures.size());
    }
    return pictures;
}

}  // namespace props
