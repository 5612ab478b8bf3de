// The user's whole loop in one process: the real driver over a simulated
// camera, the proxy's capture filter with the plug-in's extension objects,
// the decoder inserted by the graph, and the picture-control page in the
// property frame. A slider moved on the page changes the pictures that
// follow; what is applied stays when the frame closes, and what is not goes
// back.
#include <windows.h>
#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include <rig/plugged_camera.h>
#include <platform/text.h>
#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

#include <svtest/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "install_tool.h"
#include "prp_guids.h"
#include "props_stream.h"
#include "props_tool.h"

namespace {

const int BrightnessTrackbar = 300;
const int BrightnessValue = 800;

install::Modules Modules()
{
    return {SvUtf8ToUtf16(SV_DEC_MODULE), SvUtf8ToUtf16(SV_PRP_MODULE)};
}

// The installer puts the runtime, the proxy, the decoder and the plug-in in
// place.
class PageLoop : public TestMachine {
protected:
    PageLoop() : TestMachine({.name = "props", .graphRuntime = false}) {}
    void SetUp() override
    {
        TestMachine::SetUp();
        if (HasFatalFailure()) return;
        std::ostringstream out, err;
        ASSERT_EQ(0, install::RunInstallTool({}, Modules(), out, err)) << err.str();
        rig::PlugOptions options;
        options.driverModule = SV_CAM_MODULE;
        options.camera.timeScale = 1.0;  // frames in real time: the graph keeps each until it is taken
        ASSERT_EQ(STATUS_SUCCESS, rig::PluggedCamera::Plug(*sim::FindCamera("13300080"), options, &m_camera));
        ICreateDevEnum* pDevEnum = NULL;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                         (void**)&pDevEnum));
        IEnumMoniker* pEnum = NULL;
        ASSERT_EQ(S_OK, pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pEnum, 0));
        pDevEnum->Release();
        IMoniker* pMoniker = NULL;
        ASSERT_EQ(S_OK, pEnum->Next(1, &pMoniker, NULL));
        pEnum->Release();
        ASSERT_EQ(S_OK, pMoniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void**)&m_filter));
        pMoniker->Release();
        ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IAMVideoProcAmp, (void**)&m_procAmp));
    }
    void TearDown() override
    {
        m_stream.reset();
        m_frame.reset();
        SvUiReset();
        if (m_procAmp) m_procAmp->Release();
        if (m_filter) {
            EXPECT_EQ(0u, m_filter->Release());
        }
        m_camera.reset();
        std::ostringstream out, err;
        EXPECT_EQ(0, install::RunInstallTool({"--uninstall"}, Modules(), out, err)) << err.str();
        TestMachine::TearDown();
    }

    void OpenPage()
    {
        IUnknown* object = m_filter;
        m_frame = SvPropertyFrame::Create(NULL, u"Camera", 1, &object, 1, &CLSID_CustomProcAmpPropPage);
        ASSERT_NE(nullptr, m_frame);
        ASSERT_NE(nullptr, m_frame->PageWindow());
    }
    LONG Brightness()
    {
        LONG value = -1, flags = 0;
        EXPECT_EQ(S_OK, m_procAmp->Get(VideoProcAmp_Brightness, &value, &flags));
        return value;
    }
    void MoveBrightness(LONG value)
    {
        ASSERT_TRUE(props::MoveRow(m_frame->PageWindow(), "Brightness", value));
        ASSERT_EQ(SvUtf8ToUtf16(std::to_string(value)),
                  SvUiText(GetDlgItem(m_frame->PageWindow(), BrightnessValue)));
    }
    // The mean of the last of a few pictures: the ones in flight when the
    // camera changed are behind it.
    double Settled()
    {
        const std::vector<props::Picture> pictures = m_stream->Next(4, 20000);
        EXPECT_EQ(4u, pictures.size());
        return pictures.empty() ? 0.0 : props::MeanOf(pictures.back());
    }

    std::unique_ptr<rig::PluggedCamera> m_camera;
    IBaseFilter* m_filter = NULL;
    IAMVideoProcAmp* m_procAmp = NULL;
    std::unique_ptr<SvPropertyFrame> m_frame;
    std::unique_ptr<props::DecodedStream> m_stream;
};

TEST_F(PageLoop, MovingThePagesBrightnessSliderChangesTheDecodedPicturesThatFollow)
{
    ASSERT_EQ(S_OK, props::DecodedStream::Start(m_filter, &m_stream));
    OpenPage();
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
    ASSERT_EQ(S_OK, m_procAmp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps));

    MoveBrightness(min);
    EXPECT_EQ(min, Brightness());
    const double dark = Settled();
    MoveBrightness(max);
    EXPECT_EQ(max, Brightness());
    const double bright = Settled();
    EXPECT_GT(bright, dark + 20.0);
}

TEST_F(PageLoop, ApplyThenCloseKeepsAChangeAndCloseWithoutApplyPutsTheCameraBack)
{
    const LONG original = Brightness();
    OpenPage();
    MoveBrightness(original + 40);
    ASSERT_EQ(S_OK, m_frame->Apply());
    m_frame->Close();
    EXPECT_EQ(original + 40, Brightness());

    OpenPage();
    EXPECT_EQ(SvUtf8ToUtf16(std::to_string(original + 40)),
              SvUiText(GetDlgItem(m_frame->PageWindow(), BrightnessValue)));
    MoveBrightness(original - 20);
    EXPECT_EQ(original - 20, Brightness());
    m_frame->Close();
    EXPECT_EQ(original + 40, Brightness());
}

// sorvine-props as a person runs it.
class PropsTool : public PrivateRoot {
protected:
    PropsTool() : PrivateRoot("props-tool") {}
    int Run(const std::vector<std::string>& args)
    {
        props::Options options;
        std::string error;
        EXPECT_TRUE(props::ParseArguments(args, &options, &error)) << error;
        m_out.str("");
        m_err.str("");
        return props::Run(options, {SV_PRP_MODULE, SV_CAM_MODULE, SV_DEC_MODULE}, m_out, m_err);
    }

    std::ostringstream m_out, m_err;
};

TEST_F(PropsTool, MovesClicksSavesAppliesPrintsDrawsAndStreams)
{
    const std::string snapshot = m_root + "/page.png";
    const std::string pictures = m_root + "/pictures";
    // Moves come before clicks, whatever the order on the command line.
    ASSERT_EQ(0, Run({"--camera", "13300080", "--ctrl", "--click", "PR 1", "--move", "Brightness=60", "--move",
                      "Contrast=90", "--save", "mine.zcf", "--apply", "--snapshot", snapshot, "--frames", "2",
                      "--out", pictures}))
        << m_err.str();
    const std::string out = m_out.str();
    EXPECT_NE(std::string::npos, out.find("KTZM-A03\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Brightness: value 60, range -100..100, enabled yes")) << out;
    EXPECT_NE(std::string::npos, out.find("Contrast: value 90, range 0..500")) << out;
    EXPECT_NE(std::string::npos, out.find("White Blance: automatic")) << out;
    EXPECT_TRUE(std::filesystem::file_size(snapshot) > 0);
    EXPECT_TRUE(std::filesystem::exists(pictures + "/frame-001.png"));
    const std::string folder = m_root + "/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A03/";
    EXPECT_TRUE(std::filesystem::exists(folder + "mine.zcf"));
    std::ifstream preset(folder + "Preset1.zcf");
    std::stringstream text;
    text << preset.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("Contrast=90")) << text.str();
}

// A preset file that is a folder or a FIFO reads as an empty preset: the
// click neither aborts nor waits.
TEST_F(PropsTool, APresetThatIsNoFileNeitherStopsNorHoldsThePage)
{
    const std::string folder = m_root + "/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A03/";
    std::filesystem::create_directories(folder);
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        std::filesystem::remove_all(folder + "Preset1.zcf");
        if (fifo) {
            ASSERT_EQ(0, ::mkfifo((folder + "Preset1.zcf").c_str(), 0666));
        } else {
            std::filesystem::create_directories(folder + "Preset1.zcf");
        }
        EXPECT_EQ(0, Run({"--camera", "13300080", "--ctrl", "--click", "PR 1"})) << m_err.str();
    }
}

// A registry that cannot be read whole stops the tool before it installs,
// in one line, and stays as it was.
TEST_F(PropsTool, ARegistryThatCannotBeReadWholeIsReportedAndLeftAsItWas)
{
    const std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\First]\n@=\"1\"\n\nthis is not a registry line\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Second]\n@=\"2\"\n";
    std::filesystem::create_directories(m_root + "/registry");
    std::ofstream(m_root + "/registry/registry.reg", std::ios::binary) << text;
    EXPECT_EQ(1, Run({"--camera", "13300080", "--ctrl", "--click", "PR 1"}));
    const std::string err = m_err.str();
    EXPECT_EQ(0u, err.rfind("sorvine-props: the registry ", 0)) << err;
    EXPECT_NE(std::string::npos, err.find("damaged")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    std::ifstream file(m_root + "/registry/registry.reg", std::ios::binary);
    std::stringstream now;
    now << file.rdbuf();
    EXPECT_EQ(text, now.str());
}

TEST_F(PropsTool, RefusesArgumentsThatMakeNoSenseAndControlsThatAreNotThere)
{
    props::Options options;
    std::string error;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--move", "Brightness"}, {"--frames", "2"}, {"--ctrl"}, {"--bogus"},
                                               {"--frames", "x", "--out", "d"}, {"--load"}}) {
        props::Options fresh;
        EXPECT_FALSE(props::ParseArguments(args, &fresh, &error)) << args[0];
    }
    EXPECT_NE(0, Run({"--click", "No Such Button"}));
    EXPECT_NE(std::string::npos, m_err.str().find("cannot click 'No Such Button'"));
}

}  // namespace
