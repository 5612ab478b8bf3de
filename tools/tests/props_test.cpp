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
#include <platform/com/testing.h>
#include <platform/path.h>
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
        std::string why;
        ASSERT_TRUE(props::MoveRow(m_frame->PageWindow(), "Brightness", value, &why)) << why;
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

// sorvine-props as a person runs it, on a machine where sorvine-install
// has run.
class PropsTool : public PrivateRoot {
protected:
    PropsTool() : PrivateRoot("props-tool") {}
    void SetUp() override
    {
        PrivateRoot::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(0, Install({})) << m_err.str();
    }
    int Install(const std::vector<std::string>& args)
    {
        m_out.str("");
        m_err.str("");
        return install::RunInstallTool(args, Modules(), m_out, m_err);
    }
    int Run(const std::vector<std::string>& args)
    {
        m_out.str("");
        m_err.str("");
        return props::Main(args, {SV_PRP_MODULE, SV_CAM_MODULE, SV_DEC_MODULE}, m_out, m_err);
    }
    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::ostringstream m_out, m_err;
};

TEST_F(PropsTool, MovesClicksSavesAppliesPrintsDrawsAndStreams)
{
    const std::string snapshot = m_root + "/page.png";
    const std::string pictures = m_root + "/pictures";
    // CTRL+PR 1 saves the preset as the page shows it after the moves.
    ASSERT_EQ(0, Run({"--camera", "13300080", "--move", "Brightness=60", "--move", "Contrast=90", "--ctrl", "--click",
                      "PR 1", "--save", "C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03\\mine.zcf",
                      "--apply", "--snapshot", snapshot, "--frames", "2", "--out", pictures}))
        << m_err.str();
    const std::string out = m_out.str();
    EXPECT_NE(std::string::npos, out.find("KTZM-A03\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Brightness: value 60, range -100..100, enabled yes")) << out;
    EXPECT_NE(std::string::npos, out.find("Contrast: value 90, range 0..500")) << out;
    EXPECT_NE(std::string::npos, out.find("White Blance: automatic")) << out;
    EXPECT_TRUE(std::filesystem::file_size(snapshot) > 0);
    EXPECT_TRUE(std::filesystem::exists(pictures + "/frame-0001.png"));
    const std::string folder = m_root + "/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A03/";
    EXPECT_TRUE(std::filesystem::exists(folder + "mine.zcf"));
    std::ifstream preset(folder + "Preset1.zcf");
    std::stringstream text;
    text << preset.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("Contrast=90")) << text.str();
}

// A preset file that is a folder or a FIFO is refused by the page like any
// file it cannot read or write: the click neither aborts nor waits, and the
// tool ends with the page's message.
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
        EXPECT_EQ(1, Run({"--camera", "13300080", "--click", "PR 1"}));
        EXPECT_NE(std::string::npos, m_err.str().find("\"Error: (Value:Brightness) is invalid\"")) << m_err.str();
        EXPECT_EQ(1, Run({"--camera", "13300080", "--ctrl", "--click", "PR 1"}));
        EXPECT_NE(std::string::npos, m_err.str().find("\"Error: (Value:Brightness) Write error.\"")) << m_err.str();
    }
}

// A registry that cannot be read whole stops the tool before it relies on
// it, in one line, and stays as it was.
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

// Settings files named as typed on this machine: absolute, or relative to
// the current folder. What one saves the other loads.
TEST_F(PropsTool, LoadsAndSavesFilesOfThisMachine)
{
    ASSERT_EQ(0, Run({"--move", "Brightness=60", "--save", m_root + "/abs.zcf"})) << m_err.str();
    EXPECT_NE(std::string::npos, Read(m_root + "/abs.zcf").find("Brightness=60")) << m_err.str();

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::create_directories(m_root + "/here");
    std::filesystem::current_path(m_root + "/here");
    const int saved = Run({"--move", "Brightness=-30", "--save", "../rel"});  // the dialog adds ".zcf"
    std::filesystem::current_path(before);
    ASSERT_EQ(0, saved) << m_err.str();
    EXPECT_NE(std::string::npos, Read(m_root + "/rel.zcf").find("Brightness=-30"));

    ASSERT_EQ(0, Run({"--load", m_root + "/abs.zcf"})) << m_err.str();
    EXPECT_NE(std::string::npos, m_out.str().find("Brightness: value 60,")) << m_out.str();
    EXPECT_EQ("", m_err.str());
}

// Every failure ends the tool with a message and a non-zero status: files
// the dialogs refuse, loads and saves the page refuses with an error box,
// and names no Windows path can say.
TEST_F(PropsTool, EveryFailureEndsTheToolWithAMessageAndNonZeroStatus)
{
    std::filesystem::create_directories(m_root + "/files");
    const std::string bad = m_root + "/files/bad.zcf";
    std::ofstream(bad) << "[Value]\r\nBrightness=999\r\n";
    const std::string readOnly = m_root + "/files/readonly.zcf";
    std::ofstream(readOnly) << "[Value]\r\n";
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"--load", m_root + "/files/missing.zcf"}, 1, "The file does not exist."},
        {{"--load", "/tmp/sv-no-such-folder/x.zcf"}, 1, "The folder does not exist."},
        {{"--save", m_root + "/no-folder/x.zcf"}, 1, "The folder does not exist."},
        {{"--load", bad}, 1, "\"Error: (Value:Brightness) is invalid\""},
        {{"--save", readOnly}, 1, "\"Error: (Value:Brightness) Write error.\""},
        {{"--load", m_root + "/files/a:b.zcf"}, 2, "cannot name"},
        {{"--save", "C:\\Missing\\x.zcf"}, 1, "The folder does not exist."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, Run(c.args)) << c.args[1];
        EXPECT_NE(std::string::npos, m_err.str().find(c.said)) << c.args[1] << ": " << m_err.str();
        EXPECT_EQ(std::string::npos, m_out.str().find("Brightness:")) << "went on after " << c.args[1];
    }
    EXPECT_EQ("[Value]\r\n", Read(readOnly));
}

TEST_F(PropsTool, HelpPrintsTheUsageWithThePathsItTakes)
{
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(0, Run({"--camera", "13300080", help})) << help;
        EXPECT_EQ(0u, m_out.str().find("usage: sorvine-props")) << help;
        EXPECT_NE(std::string::npos, m_out.str().find("relative to the current")) << help;
        EXPECT_NE(std::string::npos, m_out.str().find("C:\\ProgramData")) << help;
        EXPECT_NE(std::string::npos, m_out.str().find("catalogue camera NAME (13200080)")) << help;
        EXPECT_NE(std::string::npos, m_out.str().find("in the order given")) << help;
        EXPECT_EQ("", m_err.str()) << help;
    }
    EXPECT_EQ(2, Run({"--bogus"}));
    EXPECT_NE(std::string::npos, m_err.str().find("usage: sorvine-props"));
}

// Values are 32-bit: a number beyond is refused, never wrapped.
TEST_F(PropsTool, MoveRefusesValuesOutsideThirtyTwoBits)
{
    const struct {
        const char* arg;
        bool accepted;
        LONG value;
    } cases[] = {
        {"Brightness=99999999999999999999", false, 0}, {"Brightness=4294967346", false, 0},
        {"Brightness=2147483648", false, 0},           {"Brightness=-2147483649", false, 0},
        {"Brightness=-99999999999999999999", false, 0}, {"Brightness=2147483647", true, 2147483647},
        {"Brightness=-2147483648", true, -2147483647 - 1}, {"Brightness=-7", true, -7},
        {"Brightness=7x", false, 0},                   {"Brightness=", false, 0},
    };
    for (const auto& c : cases) {
        props::Options options;
        std::string error;
        EXPECT_EQ(c.accepted, props::ParseArguments({"--move", c.arg}, &options, &error)) << c.arg;
        if (c.accepted) {
            ASSERT_EQ(1u, options.actions.size()) << c.arg;
            EXPECT_EQ(c.value, options.actions[0].value) << c.arg;
        } else {
            EXPECT_NE(std::string::npos, error.find(c.arg + 11)) << c.arg << ": " << error;
        }
    }
    EXPECT_EQ(1, Run({"--click", "4294967346"}));  // not control 50
    EXPECT_NE(std::string::npos, m_err.str().find("cannot click '4294967346'"));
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

// What the tool cannot do as asked is refused, never ignored or done
// another way: nothing is written and nothing moves on the page.
TEST_F(PropsTool, RefusesWhatItWouldIgnoreOrDoAnotherWay)
{
    std::filesystem::create_directories(m_root + "/sub");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(m_root);
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--save", ""}, "--save needs a file name"},
        {{"--load", ""}, "--load needs a file name"},
        {{"--snapshot", ""}, "--snapshot needs a file name"},
        {{"--save", "/"}, "names a folder"},
        {{"--save", "sub/"}, "names a folder"},
        {{"--save", "sub"}, "names a folder"},
        {{"--load", m_root + "/sub"}, "names a folder"},
        {{"--save", "C:\\ProgramData\\"}, "names a folder"},
        {{"--click", "Load"}, "use --load FILE"},
        {{"--click", "10001"}, "use --save FILE"},
        {{"--out", "pictures"}, "--out DIR needs --frames N"},
        {{"--frames", "0", "--out", "pictures"}, "--frames wants a count"},
        {{"--ctrl", "--move", "AEW=100", "--click", "PR 1"}, "--ctrl holds CTRL for the --click right after it"},
        {{"--bogus"}, "unknown argument --bogus"},
        {{"--move", "Brightness=1", "--bogus"}, "unknown argument --bogus"},
    };
    for (const auto& c : cases) {
        const std::string typed = testing::PrintToString(c.args);
        EXPECT_EQ(2, Run(c.args)) << typed;
        EXPECT_NE(std::string::npos, m_err.str().find(c.said)) << typed << ": " << m_err.str();
        EXPECT_EQ(std::string::npos, m_out.str().find("Brightness:")) << "went on after " << typed;
    }
    std::filesystem::current_path(before);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/sub.zcf"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/pictures"));
}

// The actions run in the order given: the Exposure trackbar can be moved
// once its Auto box is unchecked, and not before.
TEST_F(PropsTool, ActsInTheOrderGiven)
{
    ASSERT_EQ(0, Run({"--click", "511", "--move", "Exposure=100", "--apply"})) << m_err.str();
    EXPECT_NE(std::string::npos, m_out.str().find("Exposure: value 100, range 0..255, automatic no, enabled yes"))
        << m_out.str();

    EXPECT_EQ(1, Run({"--move", "Exposure=100", "--click", "511"}));
    EXPECT_NE(std::string::npos, m_err.str().find("--move Exposure=100: the trackbar of 'Exposure' is disabled"))
        << m_err.str();

    // A save records the page as it is at that point: the later move is not in it.
    const std::string file = m_root + "/early.zcf";
    ASSERT_EQ(0, Run({"--move", "Brightness=20", "--save", file, "--move", "Brightness=40"})) << m_err.str();
    EXPECT_NE(std::string::npos, Read(file).find("Brightness=20")) << Read(file);
    EXPECT_NE(std::string::npos, m_out.str().find("Brightness: value 40,")) << m_out.str();
}

// A move the row does not take as asked ends the tool, saying what the row
// shows and the page's rule that made it so.
TEST_F(PropsTool, AMoveTheRowDoesNotTakeIsReportedWithThePagesRule)
{
    const struct {
        const char* move;
        const char* said;
    } cases[] = {
        {"Brightness=101", "'Brightness' shows 100, not 101: its range is -100..100"},
        {"Contrast=100000", "'Contrast' shows 500, not 100000: its range is 0..500"},
        {"Brightness=-2147483648", "'Brightness' shows -100, not -2147483648: its range is -100..100"},
        {"AEW=10", "'AEW' shows 80, not 10: the page moves AEB with AEW to keep AEW 32 above AEB, and AEB cannot go "
                   "to -22 (its range is 0..255)"},
        {"AEB=250", "'AEB' shows 48, not 250: the page moves AEW with AEB to keep AEW 32 above AEB, and AEW cannot "
                    "go to 282"},
        {"Flip=1", "the row 'Flip' has no trackbar"},
        {"Nothing=1", "the page has no row 'Nothing'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(1, Run({"--move", c.move, "--apply"})) << c.move;
        EXPECT_NE(std::string::npos, m_err.str().find(std::string("--move ") + c.move + ": " + c.said))
            << c.move << ": " << m_err.str();
        EXPECT_EQ(std::string::npos, m_out.str().find("Brightness:")) << "went on after " << c.move;
    }
}

// Labels match in any case; a label that several controls show is refused
// with their ids, and a greyed control is said to be.
TEST_F(PropsTool, LabelsMatchInAnyCaseAndAnAmbiguousOneIsRefused)
{
    ASSERT_EQ(0, Run({"--move", "brightness=10", "--move", "AEW=90"})) << m_err.str();
    EXPECT_NE(std::string::npos, m_out.str().find("Brightness: value 10,")) << m_out.str();
    const std::string folder = m_root + "/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/";
    ASSERT_EQ(0, Run({"--ctrl", "--click", "pr 1"})) << m_err.str();
    EXPECT_TRUE(std::filesystem::exists(folder + "Preset1.zcf"));

    for (const char* label : {"Auto", "auto"}) {
        EXPECT_EQ(1, Run({"--click", label, "--apply"})) << label;
        EXPECT_NE(std::string::npos,
                  m_err.str().find("3 controls show that text: 507 (White Blance), 509 (Gain) and 511 (Exposure)"))
            << m_err.str();
        EXPECT_EQ(std::string::npos, m_out.str().find("White Blance:")) << label;
    }
    EXPECT_EQ(1, Run({"--click", "Power Line"}));
    EXPECT_NE(std::string::npos, m_err.str().find("control 710 is disabled")) << m_err.str();
}

// The tool installs nothing: on a machine without what sorvine-install puts
// in place, or with no machine folder at all, it says to run the installer
// and leaves the registry as it was.
TEST_F(PropsTool, AsksForTheInstallerAndRegistersNothing)
{
    ASSERT_EQ(0, Install({"--uninstall"})) << m_err.str();
    const std::string registry = Read(SvRegistryFilePath());
    for (const bool frames : {false, true}) {
        EXPECT_EQ(1, Run(frames ? std::vector<std::string>{"--frames", "1", "--out", m_root + "/pictures"}
                                : std::vector<std::string>{"--move", "Brightness=10"}));
        EXPECT_NE(std::string::npos,
                  m_err.str().find("sorvine-props: this machine has no DirectShow runtime, Kernel Streaming proxy" +
                                   std::string(frames ? ", decoder (SorvineDec)" : "") +
                                   " or property pages (SorvinePrp); run sorvine-install first"))
            << m_err.str();
        EXPECT_EQ("", m_out.str());
        EXPECT_EQ(registry, Read(SvRegistryFilePath()));
    }

    const std::string nowhere = m_root + "/no-such-machine";
    SvSetWindowsRoot(nowhere);
    const int code = Run({});
    SvSetWindowsRoot(m_root);
    EXPECT_EQ(1, code);
    EXPECT_NE(std::string::npos, m_err.str().find("run sorvine-install first")) << m_err.str();
    EXPECT_EQ(std::string::npos, m_err.str().find("lock")) << m_err.str();
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace
