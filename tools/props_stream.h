// Decoded pictures from a capture filter, for sorvine-props and the page's
// end-to-end test: a graph of the capture filter, the decoder (inserted by
// intelligent connect, as for any application asking for RGB), a sample
// grabber taking 24-bit RGB and a null renderer. The pictures arrive on the
// graph's streaming thread; the caller's thread may meanwhile drive the
// property page of the same filter.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

namespace props {

// One decoded picture, top row first, 3 bytes per pixel in R, G, B order.
struct Picture {
    LONG width = 0;
    LONG height = 0;
    std::vector<BYTE> rgb;
    // The mean of every byte: a quick read of how bright the picture is.
    double Mean() const;
};

class DecodedStream {
public:
    // Builds and runs the graph on pCapture (which the stream references
    // until it is destroyed). A failure code when the graph cannot be built,
    // connected or run; *stream stays empty then.
    static HRESULT Start(IBaseFilter* pCapture, std::unique_ptr<DecodedStream>* stream);
    // Stops the graph and takes it down.
    ~DecodedStream();
    DecodedStream(const DecodedStream&) = delete;
    DecodedStream& operator=(const DecodedStream&) = delete;

    // Waits up to TimeoutMs for Count pictures that the decoder finishes
    // after this call, and returns them (fewer when time ran out).
    std::vector<Picture> Next(size_t Count, DWORD TimeoutMs);

private:
    class Grabber;
    DecodedStream() = default;
    void Stop();

    std::unique_ptr<Grabber> grabber_;
    IGraphBuilder* graph_ = nullptr;   // referenced
    IMediaControl* control_ = nullptr; // referenced
    IBaseFilter* capture_ = nullptr;   // referenced
    IBaseFilter* grabberFilter_ = nullptr;
    IBaseFilter* renderer_ = nullptr;
};

// Writes a picture as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const Picture& picture, const std::string& path);

}  // namespace props
