// A page on CBasePropertyPage, from a module loaded through COM, hosted in
// the property frame and driven as a user drives it.
#include "test_page.h"
#include "resource.h"

#include <commctrl.h>
#include <olectl.h>
#include <winreg.h>

#include <platform/com/testing.h>
#include <platform/path.h>
#include <platform/ui/draw.h>
#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <stdlib.h>

namespace {

// The object the page edits, counting its references.
class LevelObject final : public ITestLevel {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITestLevel)) {
            *ppv = static_cast<ITestLevel*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++refs; }
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)--refs; }  // lives on the test's stack
    STDMETHODIMP GetLevel(LONG* pLevel) override {
        *pLevel = level;
        return S_OK;
    }
    STDMETHODIMP SetLevel(LONG Level) override {
        level = Level;
        ++sets;
        return S_OK;
    }
    std::atomic<LONG> refs{1};
    LONG level = 40;
    int sets = 0;
};

class PropertyFrame : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sv-ui-frame-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        SvSetWindowsRoot(root_);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // Registered as an installer would: the class's in-process server.
        WCHAR clsid[40];
        ASSERT_GT(StringFromGUID2(CLSID_SvTestPage, clsid, 40), 0);
        std::u16string key = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
        HKEY hkey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey,
                                  nullptr),
                  ERROR_SUCCESS);
        std::u16string path = SV_UI_TEST_PAGE_MODULE;
        std::u16string model = u"Both";
        ASSERT_EQ(RegSetValueExW(hkey, nullptr, 0, REG_SZ, (const BYTE*)path.c_str(),
                                 (DWORD)((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(hkey, u"ThreadingModel", 0, REG_SZ, (const BYTE*)model.c_str(),
                                 (DWORD)((model.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(hkey);
    }
    void TearDown() override {
        SvUiReset();
        CoFreeUnusedLibraries();
        EXPECT_EQ(SvComLoadedModules(), 0u);  // every page gone, so the module could unload
        CoUninitialize();
        EXPECT_EQ(checkpoint_.LeakReport(), "");
        SvSetWindowsRoot("");
        std::filesystem::remove_all(root_);
    }
    std::unique_ptr<SvPropertyFrame> Open(std::initializer_list<CLSID> Pages) {
        std::vector<CLSID> pages(Pages);
        IUnknown* objects[] = {&object_};
        return SvPropertyFrame::Create(nullptr, u"Camera", 1, objects, (ULONG)pages.size(), pages.data());
    }
    HWND PageItem(const SvPropertyFrame& Frame, int Id) const { return GetDlgItem(Frame.PageWindow(), Id); }

    std::string root_;
    SvComCheckpoint checkpoint_;
    LevelObject object_;
};

TEST_F(PropertyFrame, PageIsHostedDrivenAppliedAndClosedWithReferencesBalanced) {
    auto frame = Open({CLSID_SvMissingPage, CLSID_SvTestPage});
    ASSERT_EQ(frame->PageCount(), 1u);  // the page that cannot be created is left out
    EXPECT_EQ(frame->ConnectResult(0), S_OK);
    EXPECT_EQ(frame->PageTitle(0), u"Test Page");
    EXPECT_EQ(frame->PageSize(0).cx, 160 * 7 / 4);  // dialog units of a 10-point font
    EXPECT_EQ(frame->PageSize(0).cy, 60 * 16 / 8);
    EXPECT_GT(object_.refs, 1);  // the page holds the object

    HWND page = frame->PageWindow();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(GetParent(page)), frame->Sheet());
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_EQ(SvUiText(frame->Sheet()), u"Level Page");  // the page set the sheet's caption
    HWND trackbar = PageItem(*frame, IDC_TRACKBAR);
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), 40);

    // Arrow keys do not change the page; a drag does, and Apply wakes up.
    ASSERT_TRUE(SvUiTrackbarKey(trackbar, VK_RIGHT));
    EXPECT_FALSE(frame->ApplyEnabled());
    EXPECT_EQ(frame->Page(0)->IsPageDirty(), S_FALSE);
    ASSERT_TRUE(SvUiTrackbarDrag(trackbar, {55, 70}));
    EXPECT_TRUE(frame->ApplyEnabled());
    EXPECT_EQ(frame->Page(0)->IsPageDirty(), S_OK);
    EXPECT_TRUE(SvUiDrawWindowToPng(frame->Sheet(), SV_UI_TEST_OUTPUT "/property_frame.png"));

    ASSERT_TRUE(SvUiClick(frame->Button(SvPropertyFrame::kApply)));
    EXPECT_EQ(object_.level, 70);
    EXPECT_EQ(object_.sets, 1);
    EXPECT_FALSE(frame->ApplyEnabled());
    EXPECT_EQ(frame->Page(0)->IsPageDirty(), S_FALSE);

    ASSERT_TRUE(SvUiClick(frame->Button(IDOK)));  // nothing dirty: nothing applied again
    EXPECT_FALSE(frame->IsOpen());
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(object_.sets, 1);
    EXPECT_EQ(object_.refs, 1);
}

TEST_F(PropertyFrame, SwitchingPagesDeactivatesOneAndActivatesTheOther) {
    auto frame = Open({CLSID_SvTestPage, CLSID_SvTestPage});
    ASSERT_EQ(frame->PageCount(), 2u);
    HWND first = frame->PageWindow();
    ASSERT_TRUE(SvUiTrackbarDrag(PageItem(*frame, IDC_TRACKBAR), {90}));
    ASSERT_TRUE(SvUiClick(frame->Tab(1)));
    EXPECT_EQ(frame->ActivePage(), 1u);
    EXPECT_FALSE(IsWindow(first));
    HWND second = frame->PageWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SendMessageW(PageItem(*frame, IDC_TRACKBAR), TBM_GETPOS, 0, 0), 40);
    // The first page stays dirty while inactive, and Cancel drops its change.
    EXPECT_EQ(frame->Page(0)->IsPageDirty(), S_OK);
    ASSERT_TRUE(SvUiClick(frame->Button(IDCANCEL)));
    EXPECT_FALSE(frame->IsOpen());
    EXPECT_EQ(object_.sets, 0);
    EXPECT_EQ(object_.refs, 1);
}

TEST_F(PropertyFrame, BasePageRefusesCallsOutOfTurn) {
    IPropertyPage* page = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SvTestPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, (void**)&page),
              S_OK);
    RECT rc{0, 0, 100, 100};
    IUnknown* objects[] = {&object_, &object_};
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);                   // no object yet
    EXPECT_EQ(page->SetObjects(2, objects), E_UNEXPECTED);    // one object at a time
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);      // no site to give back
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Activate(GetDesktopWindow(), nullptr, TRUE), E_POINTER);
    ASSERT_EQ(page->Activate(GetDesktopWindow(), &rc, TRUE), S_OK);
    EXPECT_EQ(page->Activate(GetDesktopWindow(), &rc, TRUE), E_UNEXPECTED);
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    // Released while active and connected: the page cleans up after itself.
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(object_.refs, 2);
    page->Release();
    EXPECT_EQ(object_.refs, 1);
}

TEST_F(PropertyFrame, OleCreatePropertyFrameRunsTheUserAndCloses) {
    IUnknown* objects[] = {&object_};
    CLSID pages[] = {CLSID_SvTestPage};
    bool ran = false;
    SvUiSetPropertyFrameUser([&](SvPropertyFrame& frame) {
        ran = true;
        SvUiTrackbarKey(GetDlgItem(frame.PageWindow(), IDC_TRACKBAR), VK_NEXT);  // a page step: 40 + 20
        SvUiClick(frame.Button(IDOK));
    });
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 10, 10, u"Camera", 1, objects, 1, pages, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(ran);
    EXPECT_EQ(object_.level, 60);
    EXPECT_EQ(object_.refs, 1);
    SvUiSetPropertyFrameUser(nullptr);
    // Without a user the frame closes as it opens.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Camera", 1, objects, 1, pages, 0, 0, nullptr), S_OK);
    EXPECT_EQ(object_.refs, 1);
}

}  // namespace
