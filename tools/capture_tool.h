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
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace capture {

inline constexpr const char* DefaultCamera = "13200000";

// Runs the tool with the arguments after the program name, loading the
// camera driver from DriverModule. COM is initialised and uninitialised
// inside, on the calling thread. Output (the usage too, for --help or -h)
// goes to Out, messages about bad options or failures to Err. Returns the
// exit code: 0 done, 1 the camera, the machine or the stream failed, 2 bad
// options.
int RunCaptureTool(const std::vector<std::string>& args, const std::string& driverModule, std::ostream& out,
                   std::ostream& err);

}  // namespace capture
