// sorvine-capture: plays the user of the camera driver. It puts a catalogue
// camera on the simulated bus, loads the driver for it, opens the filter,
// intersects and creates the capture pin for a size and rate, runs it for N
// frames and stops cleanly, printing one line per frame and a summary.
#pragma once

#include <testing/camera_rig.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace capture {

inline constexpr const char* DefaultCamera = "13200000";

// Runs the tool with the arguments after the program name. Output goes to
// Out, messages about bad options or failures to Err. Returns the exit code:
// 0 done, 1 the camera or the stream failed, 2 bad options.
int RunCaptureTool(const std::vector<std::string>& args, const DriverSource& driver, std::ostream& out,
                   std::ostream& err);

}  // namespace capture
