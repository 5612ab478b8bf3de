// Camera controls by name, as the capture tool's --set NAME=VALUE gives
// them: the VideoProcAmp names (Brightness, Contrast, Hue, Saturation,
// Sharpness, Gamma, ColorEnable, WhiteBalance, BacklightCompensation, Gain)
// through IAMVideoProcAmp and the CameraControl names (Pan, Tilt, Roll, Zoom,
// Exposure, Iris, Focus) through IAMCameraControl, both on the capture
// filter. Names match without regard to case; VALUE is a whole number set in
// manual mode, or "auto" to hand the control to the camera.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <string_view>

namespace capture {

struct ControlSetting {
    std::string name;      // as the table spells it
    bool cameraControl = false;  // IAMCameraControl, else IAMVideoProcAmp
    LONG property = 0;     // VideoProcAmp_* or CameraControl_*
    bool automatic = false;
    LONG value = 0;        // manual value
};

// Parses NAME=VALUE; false with the reason in *why for an unknown name or a
// value that is neither a number nor "auto".
bool ParseControlSetting(std::string_view text, ControlSetting* setting, std::string* why);

// Applies a setting to the capture filter, checking it against the control's
// range and capabilities first. The HRESULT of the failing call, or
// E_INVALIDARG for a value out of range or a mode the control lacks; *why
// says which in words.
HRESULT ApplyControlSetting(IBaseFilter* pCapture, const ControlSetting& setting, std::string* why);

}  // namespace capture
