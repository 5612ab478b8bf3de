// The Linux side of the page check: the plug-in's picture-control page over
// our stand-ins, talking through the page check's capture filter to the proxy,
// the real driver and a simulated camera. For each page (the full one on an
// extended camera, the light one on a base camera) it writes the recording of
// every Kernel Streaming request and reply, the control states and the
// stand-in's drawing of the sheet; the Windows side replays the recording
// under Wine and writes the same states, which must not differ.
//
// usage: sv-page-record <folder>   (the modules are those of this build)
//   writes <folder>/<page>.rec, <page>-standin.txt and <page>-standin.png
// Exit code 0 when every step held.

#include <windows.h>
#include <dshow.h>
#include <ksproxy.h>

#include <platform/dshow/runtime.h>
#include <rig/plugged_camera.h>
#include <platform/ksproxy/registration.h>
#include <platform/path.h>
#include <platform/text.h>
#include <platform/ui/draw.h>
#include <platform/ui/ui.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ks_recording.h"
#include "page_host.h"
#include "page_cameras.h"
#include "test_filter.h"

using namespace page_check;

namespace {

class StandInSide : public Side {
public:
    // Draws into Folder; an empty Folder draws nothing.
    explicit StandInSide(std::string Folder) : m_Folder(std::move(Folder)) {}
    void Settle() override {}
    bool Draw(HWND Sheet, const char* Name) override
    {
        return m_Folder.empty() || SvUiDrawWindowToPng(Sheet, m_Folder + "/" + Name + "-standin.png");
    }
    std::vector<std::string> TakeMessageBoxes() override
    {
        std::vector<std::string> texts;
        for (const SvMessageBoxCall& call : SvUiMessageBoxes())
            texts.push_back(Utf8((LPCWSTR)call.Caption.c_str()) + ": " + Utf8((LPCWSTR)call.Text.c_str()));
        SvUiClearMessageBoxes();
        return texts;
    }

private:
    std::string m_Folder;
};

// The first video-input device's capture filter, as an application finds it.
HRESULT FindCaptureFilter(IBaseFilter** ppFilter)
{
    *ppFilter = NULL;
    ICreateDevEnum* devEnum = NULL;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  (void**)&devEnum);
    if (FAILED(hr)) return hr;
    IEnumMoniker* monikers = NULL;
    hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devEnum->Release();
    if (hr != S_OK) return E_FAIL;
    IMoniker* moniker = NULL;
    hr = monikers->Next(1, &moniker, NULL);
    monikers->Release();
    if (hr != S_OK) return E_FAIL;
    hr = moniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void**)ppFilter);
    moniker->Release();
    return hr;
}

std::string ReadAll(const std::string& path)
{
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == NULL) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

// The recording replayed here, on a fresh machine as Wine's is: the page must
// ask for exactly what it asked for while recorded, and end in the same
// states. A recording that fails this depends on more than the page (time,
// the machine's state), and Wine's replay of it would prove nothing.
int ReplayPage(const PageCamera& camera, HMODULE plugin, const std::vector<KsExchange>& exchanges,
               const std::string& folder, const std::string& recordedStates)
{
    const std::string root = folder + "/standin-replay-root";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    SvSetWindowsRoot(root);
    const std::string states = folder + "/" + camera.Page + "-standin-replay.txt";
    FILE* file = fopen(states.c_str(), "w");
    if (file == NULL) {
        printf("FAIL: cannot write %s\n", states.c_str());
        return 1;
    }
    ReplayChannel channel(exchanges);
    StandInSide side("");
    CTestCaptureFilter* filter = CTestCaptureFilter::Create(&channel, plugin);
    HRESULT hr = RunPage(plugin, static_cast<IKsControl*>(filter), camera.Page, side, file);
    filter->Release();
    fclose(file);
    SvSetWindowsRoot(folder + "/standin-root");
    if (FAILED(hr) || channel.Diverged() || channel.Replayed() != channel.Recorded() ||
        ReadAll(states) != ReadAll(recordedStates)) {
        printf("FAIL: the %s page replayed here does not repeat its recording (%u of %u requests; states in %s)\n",
               camera.Page, (unsigned)channel.Replayed(), (unsigned)channel.Recorded(), states.c_str());
        return 1;
    }
    std::filesystem::remove(states);
    printf("%s page replayed here: the same requests and states\n", camera.Page);
    return 0;
}

// One page on one camera. 0, 3 (no page yet) or 1.
int RecordPage(const PageCamera& camera, HMODULE plugin, const std::string& driver, const std::string& folder)
{
    std::unique_ptr<rig::PluggedCamera> plugged;
    rig::PlugOptions options;
    options.driverModule = driver;
    const sim::CameraEntry* entry = sim::FindCamera(camera.Model);
    if (entry == NULL || rig::PluggedCamera::Plug(*entry, options, &plugged) != STATUS_SUCCESS) {
        printf("FAIL: camera %s does not start\n", camera.Model);
        return 1;
    }
    IBaseFilter* proxyFilter = NULL;
    IKsControl* ksControl = NULL;
    if (FAILED(FindCaptureFilter(&proxyFilter)) ||
        FAILED(proxyFilter->QueryInterface(IID_IKsControl, (void**)&ksControl))) {
        printf("FAIL: no capture filter for camera %s\n", camera.Model);
        if (proxyFilter) proxyFilter->Release();
        return 1;
    }

    const std::string states = folder + "/" + camera.Page + "-standin.txt";
    FILE* file = fopen(states.c_str(), "w");
    if (file == NULL) {
        printf("FAIL: cannot write %s\n", states.c_str());
        ksControl->Release();
        proxyFilter->Release();
        return 1;
    }
    RecordingChannel channel(ksControl);
    StandInSide side(folder);
    CTestCaptureFilter* filter = CTestCaptureFilter::Create(&channel, plugin);
    HRESULT hr = RunPage(plugin, static_cast<IKsControl*>(filter), camera.Page, side, file);
    filter->Release();
    fclose(file);
    ksControl->Release();
    proxyFilter->Release();

    const std::string recording = folder + "/" + camera.Page + ".rec";
    FILE* out = fopen(recording.c_str(), "w");
    const bool written = out != NULL && WriteRecording(out, channel.Exchanges());
    if (out) fclose(out);
    if (!written) {
        printf("FAIL: cannot write %s\n", recording.c_str());
        return 1;
    }
    printf("%s page on camera %s: %u requests recorded\n", camera.Page, camera.Model,
           (unsigned)channel.Exchanges().size());
    if (FAILED(hr)) return 1;
    return ReplayPage(camera, plugin, channel.Exchanges(), folder, states);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: sv-page-record <folder>\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    // A private machine below the output folder: a fresh registry and
    // application-data folder, so the presets are made anew as under Wine.
    const std::string root = folder + "/standin-root";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    SvSetWindowsRoot(root);

    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)) || FAILED(SvDShowInstallRuntime()) ||
        FAILED(SvKsProxyInstall())) {
        printf("FAIL: the stand-in runtime does not install\n");
        return 1;
    }
    HMODULE plugin = LoadLibraryW((LPCWSTR)SvUtf8ToUtf16(SV_PRP_MODULE).c_str());
    if (plugin == NULL) {
        printf("FAIL: %s does not load\n", SV_PRP_MODULE);
        return 1;
    }
    int result = 0;
    for (const PageCamera& camera : kPageCameras) {
        if (RecordPage(camera, plugin, SV_DRIVER_MODULE, folder) != 0) result = 1;
    }
    FreeLibrary(plugin);
    CoUninitialize();
    return result;
}
