// Decoded pictures from a capture filter while its property page is open,
// for sorvine-props and the page's end-to-end tests: the capture
// application's graph (the decoder inserted by its registration, 24-bit RGB
// out) run on the filter, with the pictures that arrive after a moment of
// the caller's choosing. The pictures arrive on the graph's streaming
// thread; the caller's thread meanwhile drives the page of the same filter.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture_graph.h"
#include "picture_files.h"

namespace props {

using Picture = capture::RgbPicture;

// The mean of every byte of a picture: how bright it looks.
double MeanOf(const Picture& picture);

class DecodedStream {
public:
    // Builds the graph on pCapture and runs it; the graph's failure code
    // otherwise, with *stream left empty.
    static HRESULT Start(IBaseFilter* pCapture, std::unique_ptr<DecodedStream>* stream);
    // Stops the graph and takes it down.
    ~DecodedStream() = default;
    DecodedStream(const DecodedStream&) = delete;
    DecodedStream& operator=(const DecodedStream&) = delete;

    // Waits up to TimeoutMs in all for Count pictures of frames that arrive
    // after this call, dropping those that came before (fewer when time ran
    // out). Progress, when given, hears the number taken so far after each
    // picture, and every second while none comes. The graph keeps a few
    // frames until they are taken and drops the ones that come meanwhile:
    // the camera should run in real time.
    std::vector<Picture> Next(size_t Count, DWORD TimeoutMs, const std::function<void(size_t)>& Progress = {});
    // The camera's frame interval (100-ns units), 0 when the format has none.
    REFERENCE_TIME Interval() const { return graph_->Interval(); }

private:
    DecodedStream() = default;
    std::unique_ptr<capture::CaptureGraph> graph_;
};

}  // namespace props
