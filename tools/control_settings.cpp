// Camera controls by name (see control_settings.h).
#include "control_settings.h"

#include <charconv>
#include <cstdio>
#include <strings.h>

namespace capture {
namespace {

// One row of the name table: cameraControl picks IAMCameraControl over IAMVideoProcAmp, and
// property is the index passed to GetRange, Get and Set on that interface.
struct ControlName {
    const char* name;
    bool cameraControl;
    LONG property;
};

// Parsing scans every row and keeps the last case-insensitive match; this order is also the order
// of the "known:" list in an unknown-name message.
const ControlName Names[] = {
    {"Brightness", false, VideoProcAmp_Brightness},
    {"Contrast", false, VideoProcAmp_Contrast},
    {"Hue", false, VideoProcAmp_Hue},
    {"Saturation", false, VideoProcAmp_Saturation},
    {"Sharpness", false, VideoProcAmp_Sharpness},
    {"Gamma", false, VideoProcAmp_Gamma},
    {"ColorEnable", false, VideoProcAmp_ColorEnable},
    {"WhiteBalance", false, VideoProcAmp_WhiteBalance},
    {"BacklightCompensation", false, VideoProcAmp_BacklightCompensation},
    {"Gain", false, VideoProcAmp_Gain},
    {"Pan", true, CameraControl_Pan},
    {"Tilt", true, CameraControl_Tilt},
    {"Roll", true, CameraControl_Roll},
    {"Zoom", true, CameraControl_Zoom},
    {"Exposure", true, CameraControl_Exposure},
    {"Iris", true, CameraControl_Iris},
    {"Focus", true, CameraControl_Focus},
};

// Formats a status as "0x" and eight uppercase hex digits, e.g. E_INVALIDARG gives "0x80070057";
// sixteen chars hold that and the terminator.
std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", (unsigned)hr);
    return text;
}

}  // namespace

bool ParseControlSetting(std::string_view text, ControlSetting* setting, std::string* why) {
    // Only the first '=' splits, so "Gain=1=2" gives name "Gain" and value "1=2", which then fails
    // as a bad value.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        *why = "'" + std::string(text) + "' is not NAME=VALUE";
        return false;
    }
    const std::string name(text.substr(0, equals));
    const std::string value(text.substr(equals + 1));
    const ControlName* found = nullptr;
    for (const ControlName& entry : Names)
        if (strcasecmp(entry.name, name.c_str()) == 0) found = &entry;
    if (found == nullptr) {
        *why = "unknown control '" + name + "' (known:";
        for (const ControlName& entry : Names) *why += std::string(" ") + entry.name;
        *why += ")";
        return false;
    }
    // The name is copied from the table, so messages spell it as the table does: "gain=5" yields
    // "Gain".
    setting->name = found->name;
    setting->cameraControl = found->cameraControl;
    setting->property = found->property;
    // "auto" in any case skips number parsing, and value keeps whatever the setting held before.
    setting->automatic = strcasecmp(value.c_str(), "auto") == 0;
    if (!setting->automatic) {
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), setting->value);
        // from_chars takes a leading minus but no plus sign or spaces; an empty value, one that
        // overflows LONG, or trailing text such as "12x" is rejected.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
            *why = "bad value '" + value + "' for " + setting->name + " (a whole number or auto)";
            return false;
        }
    }
    return true;
}

// Only the interface chosen by cameraControl is queried; later calls pick it by testing pCamera,
// and whichever is held is released at the end on every path.
HRESULT ApplyControlSetting(IBaseFilter* pCapture, const ControlSetting& setting, std::string* why) {
    IAMVideoProcAmp* pProcAmp = NULL;
    IAMCameraControl* pCamera = NULL;
    HRESULT hr = setting.cameraControl ? pCapture->QueryInterface(IID_IAMCameraControl, (void**)&pCamera)
                                       : pCapture->QueryInterface(IID_IAMVideoProcAmp, (void**)&pProcAmp);
    if (FAILED(hr)) {
        *why = "the camera has no " + std::string(setting.cameraControl ? "CameraControl" : "VideoProcAmp") +
               " interface (" + hex(hr) + ")";
        return hr;
    }
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
    hr = pCamera ? pCamera->GetRange(setting.property, &min, &max, &step, &def, &caps)
                 : pProcAmp->GetRange(setting.property, &min, &max, &step, &def, &caps);
    // A failed GetRange leaves hr failed, so every check below is skipped and this message stands.
    if (FAILED(hr)) *why = "the camera does not offer " + setting.name + " (" + hex(hr) + ")";
    // Automatic mode keeps the current value; the flags share their values
    // between the two interfaces (1 automatic, 2 manual).
    const LONG wanted = setting.automatic ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
    if (SUCCEEDED(hr) && (caps & wanted) == 0) {
        *why = setting.name + " has no " + (setting.automatic ? "automatic" : "manual") + " mode";
        hr = E_INVALIDARG;
    }
    // Only min and max are checked; the step is not.
    if (SUCCEEDED(hr) && !setting.automatic && (setting.value < min || setting.value > max)) {
        *why = setting.name + " runs from " + std::to_string(min) + " to " + std::to_string(max) + "; " +
               std::to_string(setting.value) + " is outside";
        hr = E_INVALIDARG;
    }
    if (SUCCEEDED(hr)) {
        value = setting.value;
        // For auto the current value is read and written back with the auto flag, so switching to
        // automatic leaves the stored value as it was.
        if (setting.automatic) {
            hr = pCamera ? pCamera->Get(setting.property, &value, &flags)
                         : pProcAmp->Get(setting.property, &value, &flags);
        }
        if (SUCCEEDED(hr))
            hr = pCamera ? pCamera->Set(setting.property, value, wanted)
                         : pProcAmp->Set(setting.property, value, wanted);
        if (FAILED(hr)) *why = "setting " + setting.name + " failed (" + hex(hr) + ")";
    }
    if (pCamera != NULL) pCamera->Release();
    if (pProcAmp != NULL) pProcAmp->Release();
    return hr;
}

}  // namespace capture
