// sorvine-capture: a DirectShow capture application on the simulated
// camera. It plugs a catalogue camera onto the simulated bus (the Plug and
// Play stand-in loads the camera driver for it), finds the camera with the
// system device enumerator, chooses its size and rate through
// IAMStreamConfig, sets camera controls through IAMVideoProcAmp and
// IAMCameraControl, lets the graph insert the decoder by its registration,
// and takes N frames from sample grabbers: a line per frame, the pictures as
// PNG files (or the raw mosaic as PGM), and a summary.
//
// It needs an installed machine (sorvine-install) below the platform root in
// force; it says so when it finds none.
//
// SIGINT or SIGTERM during a capture ends it as a failure does: the stream
// stops, the picture being written is dropped (no file is left of it), and
// the summary tells what was written. A second signal ends the tool at once.
// A signal ignored when the capture starts (a background job's SIGINT) stays
// ignored.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace capture {

inline constexpr const char* DefaultCamera = "13200000";

// Runs the tool with the arguments after the program name, loading the
// camera driver from DriverModule. COM is initialised and uninitialised
// inside, on the calling thread. Output (the usage too, for --help or -h)
// goes to Out, a line at a time as it happens; messages about bad options or
// failures to Err. Returns the exit code: 0 done, 1 the camera, the machine
// or the stream failed, or a picture could not be written (the capture ends
// there), 2 bad options, 128 + the signal's number when SIGINT or SIGTERM
// ended the capture. While it captures, it holds SIGINT and SIGTERM (see
// above); one run at a time in a process.
int RunCaptureTool(const std::vector<std::string>& args, const std::string& driverModule, std::ostream& out,
                   std::ostream& err);

// Frames that reached the tool: how many, and the first and the last of
// them by their place in the stream (frames dropped while the tool was
// behind count between them) and the moment each arrived.
struct FrameSpan {
    using Clock = std::chrono::steady_clock;
    unsigned count = 0;
    unsigned firstIndex = 0, lastIndex = 0;
    Clock::time_point first, last;

    void Add(unsigned index, Clock::time_point at);
    // The rate the camera ran at, which a user can check against its own:
    // the intervals from the first frame to the last over their time. None
    // for fewer than two frames.
    std::optional<double> Rate() const;
};

// What a capture came to, as its summary line tells it.
struct CaptureSummary {
    long width = 0, height = 0;
    double seconds = 0;                // from the start of the stream to the end of the capture
    FrameSpan received;                // frames that reached the tool
    const char* decodedTo = nullptr;   // the decoder's layout; none for raw frames
    unsigned decoded = 0;              // frames the decoder turned into pictures
    bool writing = false;              // pictures were asked for
    unsigned written = 0;              // pictures written whole
    unsigned failed = 0;               // frames that came wrong or whose picture could not be written
    unsigned dropped = 0;              // frames dropped while the tool was behind
};

// "3 frames of 640x480 received in 0.251 s (12.00 fps), 3 decoded to rgb24,
// 3 pictures written, 0 failed", without a newline.
std::string DescribeSummary(const CaptureSummary& summary);

}  // namespace capture
