// The effects page on a filter, driven as a user drives its dialog.

#include <gtest/gtest.h>

#include <platform/ui/draw.h>
#include <platform/ui/ui.h>

#include <string>

#include <svtest/machine.h>

#include "SorvineDec.h"
#include "SorvineDecProp.h"
#include "SorvineDecRes.h"

namespace {

// Reaches the page's dialog.
class TestPage : public CSorvineDecProp {
public:
    TestPage(HRESULT* phr) : CSorvineDecProp(NULL, phr) {}
    // Exposes the page's dialog handle so the tests can find and drive its controls.
    HWND Dialog() const { return m_Dlg; }
};

// Counts what the page tells its site.
class PageSite : public IPropertyPageSite {
public:
    // Each interface handed out adds a counted reference, so TearDown can check the page gave back
    // every one.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++refs; }
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)--refs; }
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override {
        // Only calls that carry the dirty flag are counted.
        if (dwFlags & PROPPAGESTATUS_DIRTY) ++dirtyCalls;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        *pLocaleID = 0x0409;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    // Starts at 1 for the fixture's own hold. TearDown expects it back at 1 once the page has let
    // go of its site.
    LONG refs = 1;
    int dirtyCalls = 0;
};

// An object without IIPEffect.
class PlainObject : public IUnknown {
public:
    // Answers only IUnknown, so a page asking for IIPEffect is refused.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the object lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// A filter whose settings come from an empty profile (1010, 2 s, 5 s), a
// page with a site, connected to the filter, and a window to host it.
class EffectsPage : public PrivateRoot {
protected:
    void SetUp() override {
        PrivateRoot::SetUp();
        HRESULT hr = S_OK;
        m_filter = static_cast<CSorvineDec*>(CSorvineDec::CreateInstance(NULL, &hr));
        ASSERT_NE(m_filter, nullptr);
        m_filter->NonDelegatingAddRef();
        m_page = new TestPage(&hr);
        m_page->NonDelegatingAddRef();
        m_pPage = m_page;
        ASSERT_EQ(m_pPage->SetPageSite(&m_site), S_OK);
        // The filter is handed over through its IIPEffect interface, as a frame would hand over an
        // object.
        IUnknown* pObject = static_cast<IIPEffect*>(m_filter);
        ASSERT_EQ(m_pPage->SetObjects(1, &pObject), S_OK);
        // The standard dialog class serves as a plain host window for the page.
        m_host = CreateWindowExW(0, u"#32770", u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    // The page is shut down in order: it is deactivated if its dialog exists, then disconnected
    // from the filter, then from its site, and only then released.
    void TearDown() override {
        if (m_pPage != nullptr) {
            if (m_page->Dialog() != NULL) {
                EXPECT_EQ(m_pPage->Deactivate(), S_OK);
            }
            EXPECT_EQ(m_pPage->SetObjects(0, NULL), S_OK);
            EXPECT_EQ(m_pPage->SetPageSite(NULL), S_OK);
            m_pPage->Release();
        }
        EXPECT_EQ(m_site.refs, 1);
        if (m_filter != nullptr) {
            // A count of 0 shows the page released every reference it took to the filter.
            EXPECT_EQ(m_filter->NonDelegatingRelease(), 0u);
        }
        // No base-class object may outlive the test; the page, the filter and anything they made
        // must all be gone.
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        SvUiReset();
        PrivateRoot::TearDown();
    }

    void Activate() {
        const RECT rc = {0, 0, 330, 200};
        ASSERT_EQ(m_pPage->Activate(m_host, &rc, FALSE), S_OK);
        ASSERT_EQ(m_pPage->Show(SW_SHOW), S_OK);
    }
    HWND Item(int id) const { return GetDlgItem(m_page->Dialog(), id); }
    // Returns the id of the one checked effect button, or 0 if none is checked, and fails the test
    // if two are checked.
    int CheckedEffect() const {
        int checked = 0;
        for (int id = IDC_EFFECT_FIRST; id <= IDC_EFFECT_LAST; ++id) {
            if (IsDlgButtonChecked(m_page->Dialog(), id) == BST_CHECKED) {
                EXPECT_EQ(checked, 0) << "two effects checked";
                checked = id;
            }
        }
        return checked;
    }
    void Type(int id, const std::u16string& text) { ASSERT_TRUE(SvUiReplaceText(Item(id), text)); }
    void ExpectFilter(int id, double start, double length) {
        int gotId = 0;
        double gotStart = 0, gotLength = 0;
        ASSERT_EQ(m_filter->GetEffectSettings(&gotId, &gotStart, &gotLength), S_OK);
        EXPECT_EQ(gotId, id);
        EXPECT_DOUBLE_EQ(gotStart, start);
        EXPECT_DOUBLE_EQ(gotLength, length);
    }

    CSorvineDec* m_filter = nullptr;
    TestPage* m_page = nullptr;
    IPropertyPage* m_pPage = nullptr;
    PageSite m_site;
    HWND m_host = nullptr;
};

TEST_F(EffectsPage, ShowsTheFilterSettingsAndBecomesDirtyOnlyWhenTheUserActs) {
    PROPPAGEINFO info = {};
    ASSERT_EQ(m_pPage->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Special Effects");
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    CoTaskMemFree(info.pszTitle);

    // Commands before the dialog is filled are answered and ignored.
    EXPECT_EQ(m_page->OnReceiveMessage(NULL, WM_COMMAND, IDC_EFFECT_GREY, 0), 1);
    EXPECT_EQ(m_pPage->IsPageDirty(), S_FALSE);

    // The filter changes after the page has already read it on connecting, so the page must not
    // pick up these values.
    ASSERT_EQ(m_filter->SetEffectSettings(1005, 0.5, 12.25), S_OK);
    Activate();
    // Still what the page read on connecting.
    EXPECT_EQ(SvUiText(Item(IDC_EFFECT_START)), u"2.000000");
    EXPECT_EQ(SvUiText(Item(IDC_EFFECT_LENGTH)), u"5.000000");
    EXPECT_EQ(CheckedEffect(), IDC_EFFECT_RED);
    EXPECT_EQ(m_pPage->IsPageDirty(), S_FALSE);
    EXPECT_EQ(m_site.dirtyCalls, 0);

    EXPECT_TRUE(SvUiDrawWindowToPng(m_page->Dialog(), DECODER_TEST_OUTPUT "/effects_page.png"));

    // Only a user's click makes the page dirty and tells the site so.
    ASSERT_TRUE(SvUiClick(Item(IDC_EFFECT_BLUR)));
    EXPECT_EQ(CheckedEffect(), IDC_EFFECT_BLUR);
    EXPECT_EQ(m_pPage->IsPageDirty(), S_OK);
    EXPECT_GE(m_site.dirtyCalls, 1);
}

TEST_F(EffectsPage, ApplyWritesTheCheckedEffectAndTheTypedTimes) {
    Activate();
    ASSERT_TRUE(SvUiClick(Item(IDC_EFFECT_GREY)));
    // Times are kept in 100-ns steps, so 1.23456789 s becomes 12345678.9 steps, which truncates to
    // 12345678, or 1.2345678 s.
    Type(IDC_EFFECT_START, u"1.23456789");
    Type(IDC_EFFECT_LENGTH, u"3");
    ASSERT_EQ(m_pPage->Apply(), S_OK);
    // The grey button maps to effect 1003.
    ExpectFilter(1003, 1.2345678, 3.0);
    EXPECT_EQ(m_pPage->IsPageDirty(), S_FALSE);
}

TEST_F(EffectsPage, ANegativeTimeKeepsBothOldTimes) {
    struct Case {
        const char16_t* start;
        const char16_t* length;
        double wantStart, wantLength;
    } const cases[] = {
        {u"-1", u"7", 2.0, 5.0},
        {u"4", u"-0.5", 2.0, 5.0},
        // Both kept in 100-ns steps: a sliver below zero truncates to 0.
        {u"-0.00000001", u"0", 0.0, 0.0},
        {u"junk", u"", 0.0, 0.0},
    };
    Activate();
    ASSERT_TRUE(SvUiClick(Item(IDC_EFFECT_BLUE)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start, c.start + std::char_traits<char16_t>::length(c.start)));
        // Each case starts from the same filter settings.
        ASSERT_EQ(m_filter->SetEffectSettings(1010, 2.0, 5.0), S_OK);
        // The page's own values are the filter's again.
        ASSERT_EQ(m_pPage->Deactivate(), S_OK);
        IUnknown* pObject = static_cast<IIPEffect*>(m_filter);
        ASSERT_EQ(m_pPage->SetObjects(0, NULL), S_OK);
        ASSERT_EQ(m_pPage->SetObjects(1, &pObject), S_OK);
        Activate();
        ASSERT_TRUE(SvUiClick(Item(IDC_EFFECT_BLUE)));
        Type(IDC_EFFECT_START, c.start);
        Type(IDC_EFFECT_LENGTH, c.length);
        ASSERT_EQ(m_pPage->Apply(), S_OK);
        // The effect is taken whatever the times say.
        ExpectFilter(1008, c.wantStart, c.wantLength);
    }
}

TEST_F(EffectsPage, WhatTheUserTypedSurvivesDeactivation) {
    Activate();
    ASSERT_TRUE(SvUiClick(Item(IDC_EFFECT_XOR)));
    Type(IDC_EFFECT_START, u"0.75");
    Type(IDC_EFFECT_LENGTH, u"9.5");
    // Deactivation keeps the typed values and the checked button in the page.
    ASSERT_EQ(m_pPage->Deactivate(), S_OK);
    // A frame applies a dirty page that is no longer shown.
    ASSERT_EQ(m_pPage->Apply(), S_OK);
    // The xor button maps to effect 1006.
    ExpectFilter(1006, 0.75, 9.5);

    Activate();
    // Reactivating shows the values that were applied.
    EXPECT_EQ(SvUiText(Item(IDC_EFFECT_START)), u"0.750000");
    EXPECT_EQ(SvUiText(Item(IDC_EFFECT_LENGTH)), u"9.500000");
    EXPECT_EQ(CheckedEffect(), IDC_EFFECT_XOR);
}

TEST_F(EffectsPage, ConnectsOnlyToAnObjectWithIIPEffect) {
    ASSERT_EQ(m_pPage->SetObjects(0, NULL), S_OK);
    PlainObject plain;
    IUnknown* pPlain = &plain;
    // An object without IIPEffect is refused, so the page stays without an object.
    EXPECT_EQ(m_pPage->SetObjects(1, &pPlain), E_NOINTERFACE);
    IUnknown* pNull = nullptr;
    // A null object pointer is rejected with E_POINTER before any interface is queried.
    EXPECT_EQ(m_pPage->SetObjects(1, &pNull), E_POINTER);
    // Without an object the page has nothing to write to.
    EXPECT_EQ(m_page->OnApplyChanges(), E_POINTER);
}

}  // namespace
