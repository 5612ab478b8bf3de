// The page host and the control states it writes.
#include "page_host.h"

#include <commctrl.h>

#include <string.h>

#include "prp_guids.h"

namespace page_check {

namespace {

// RunPage drags the control with this id; when the dialog has none, or it is disabled, the drag is
// skipped and only a line saying so is written.
const int kTrackbar = 300;  // Brightness, on both pages

// Formats a value as 0x and eight upper-case hex digits, e.g. 0x80004005 for E_FAIL; the ten
// characters and the terminator fit the 16-byte buffer.
std::string Hex(unsigned long Value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08lX", Value);
    return text;
}

// The page site: the page's status changes are written as they come.
class PageSite final : public IPropertyPageSite {
public:
    // The count starts at 1: that reference belongs to RunPage, which drops it with its last
    // Release after the page has let go of the site.
    explicit PageSite(FILE* States) : m_cRef(1), m_States(States) {}

    // Only IUnknown and IPropertyPageSite are answered, both with the same pointer and a reference
    // added for the caller; any other id clears *ppv.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPropertyPageSite)) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG count = --m_cRef;
        if (count == 0) delete this;
        return (ULONG)count;
    }
    // Each call writes one line with the flags in hex, so the order and number of the page's
    // status changes are part of the compared states.
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override
    {
        fprintf(m_States, "site: status 0x%lX\n", (unsigned long)dwFlags);
        return S_OK;
    }
    // Always reports the same locale, so the page sees one locale on either side.
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override
    {
        if (pLocaleID == NULL) return E_POINTER;
        *pLocaleID = 0x0409;
        return S_OK;
    }
    // No container is offered; the out pointer is cleared when given, so the page never reads an
    // old value.
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override
    {
        if (ppUnk) *ppUnk = NULL;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the site did not handle the keystroke.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    LONG m_cRef;
    FILE* m_States;
};

// The name is lower-cased, ASCII letters only, so the comparisons with "button", "static" and
// "msctls_trackbar32" match however the class was registered.
std::string ClassOf(HWND Window)
{
    WCHAR name[64] = {0};
    GetClassNameW(Window, name, 64);
    std::string text = Utf8(name);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

std::string TextOf(HWND Window)
{
    WCHAR text[256] = {0};
    GetWindowTextW(Window, text, 256);
    return Utf8(text);
}

// Dialog units from pixels, through the dialog's own base units: 4000 and
// 8000 units across give the pixel scale exactly.
struct DialogScale {
    LONG x1000, y1000;  // pixels for 4000 horizontal and 8000 vertical units, / 1000 per base unit
    explicit DialogScale(HWND Dialog)
    {
        RECT r = {0, 0, 4000, 8000};
        MapDialogRect(Dialog, &r);
        // A zero or negative mapping becomes 1, so X and Y never divide by zero.
        x1000 = r.right > 0 ? r.right : 1;
        y1000 = r.bottom > 0 ? r.bottom : 1;
    }
    // Rounds pixels * 4000 / x1000 to the nearest unit, halves away from zero: with a base width
    // of 6 pixels x1000 is 6000, and 10 pixels give (80000 + 6000) / 12000 = 7 units, from 6.67.
    LONG X(LONG pixels) const { return (LONG)((pixels * 4000LL * 2 + (pixels < 0 ? -x1000 : x1000)) / (2LL * x1000)); }
    // The same rounding over 8000 vertical units: with a base height of 13 pixels y1000 is 13000,
    // and 20 pixels give (320000 + 13000) / 26000 = 12 units, from 12.3.
    LONG Y(LONG pixels) const { return (LONG)((pixels * 8000LL * 2 + (pixels < 0 ? -y1000 : y1000)) / (2LL * y1000)); }
};

// One line per control of the dialog, by id: its class, whether it is
// shown, enabled and checked, its text, a trackbar's position and range,
// and its place in dialog units.
void WriteControls(HWND Dialog, FILE* States)
{
    const DialogScale scale(Dialog);
    // Every id from 1 to 0xFFFE is asked for, so controls are written in id order, and a control
    // with id 0 or 0xFFFF gets no line.
    for (int id = 1; id < 0xFFFF; ++id) {
        HWND control = GetDlgItem(Dialog, id);
        if (control == NULL) continue;
        const std::string cls = ClassOf(control);
        RECT r;
        GetWindowRect(control, &r);
        POINT topLeft = {r.left, r.top}, bottomRight = {r.right, r.bottom};
        // Screen corners become dialog client coordinates, so positions do not depend on where the
        // sheet lies on the screen.
        ScreenToClient(Dialog, &topLeft);
        ScreenToClient(Dialog, &bottomRight);
        fprintf(States, "control %d %s%s%s", id, cls.c_str(), IsWindowVisible(control) ? " shown" : " hidden",
                IsWindowEnabled(control) ? " enabled" : " disabled");
        if (cls == "button") fprintf(States, " check=%d", (int)SendMessageW(control, BM_GETCHECK, 0, 0));
        // A picture keeps its bitmap's size in pixels, whatever the dialog's
        // units; its text is the bitmap's resource id, not a text.
        const bool picture = cls == "static" && (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
        // A picture's line ends here, with no text and no position in dialog units.
        if (picture) {
            fprintf(States, " picture %s %ldx%ld pixels\n",
                    SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0 ? "with image" : "empty",
                    (long)(r.right - r.left), (long)(r.bottom - r.top));
            continue;
        }
        // A trackbar shows its position and range instead of text; every other control shows its
        // window text.
        if (cls == "msctls_trackbar32")
            fprintf(States, " pos=%d range=%d..%d", (int)SendMessageW(control, TBM_GETPOS, 0, 0),
                    (int)SendMessageW(control, TBM_GETRANGEMIN, 0, 0),
                    (int)SendMessageW(control, TBM_GETRANGEMAX, 0, 0));
        else
            fprintf(States, " text=\"%s\"", TextOf(control).c_str());
        // Width and height are scaled from pixel differences, so they can differ by one unit from
        // the scaled right minus the scaled left.
        fprintf(States, " at %ld,%ld size %ldx%ld\n", (long)scale.X(topLeft.x), (long)scale.Y(topLeft.y),
                (long)scale.X(bottomRight.x - topLeft.x), (long)scale.Y(bottomRight.y - topLeft.y));
    }
}

// Settles first so pending painting and messages land before anything is read; boxes raised since
// the last take are written before the caption and controls, and a NULL dialog writes no controls.
void WriteState(const char* Step, HWND Sheet, HWND Dialog, Side& Side, FILE* States)
{
    Side.Settle();
    fprintf(States, "== %s\n", Step);
    for (const std::string& text : Side.TakeMessageBoxes()) fprintf(States, "message box: \"%s\"\n", text.c_str());
    fprintf(States, "sheet caption \"%s\"\n", TextOf(Sheet).c_str());
    if (Dialog != NULL) WriteControls(Dialog, States);
}

// Makes the page from the module's class object, as COM would.
HRESULT CreatePage(HMODULE Plugin, IPropertyPage** ppPage)
{
    *ppPage = NULL;
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    GetClassObjectFn getClassObject = (GetClassObjectFn)(void*)GetProcAddress(Plugin, "DllGetClassObject");
    // A module without DllGetClassObject fails the create step with E_FAIL.
    if (getClassObject == NULL) return E_FAIL;
    IClassFactory* factory = NULL;
    HRESULT hr = getClassObject(CLSID_CustomProcAmpPropPage, IID_IClassFactory, (void**)&factory);
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(NULL, IID_IPropertyPage, (void**)ppPage);
    // The factory is released whatever CreateInstance returned; on success *ppPage holds its own
    // reference.
    factory->Release();
    return hr;
}

// Every step's result goes to the states, so both runs must agree even on failures; a failure is
// also printed as a FAIL line, and the bool feeds the ok && Check chains.
bool Check(HRESULT hr, const char* Step, FILE* States)
{
    fprintf(States, "%s: %s\n", Step, Hex((unsigned long)hr).c_str());
    if (FAILED(hr)) printf("FAIL: %s (%s)\n", Step, Hex((unsigned long)hr).c_str());
    return SUCCEEDED(hr);
}

}  // namespace

// A NULL text gives an empty string; U+00E9 becomes C3 A9, and the pair D83D DE00 is joined into
// 0x1F600, written as F0 9F 98 80.
std::string Utf8(LPCWSTR Text)
{
    std::string out;
    for (size_t i = 0; Text != NULL && Text[i] != 0; ++i) {
        unsigned long c = (unsigned short)Text[i];
        // Reading Text[i + 1] stays in the string: at the end it is the terminator, no low
        // surrogate, so a lone surrogate is written as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((unsigned short)Text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

HRESULT RunPage(HMODULE Plugin, IUnknown* Filter, const char* Name, Side& Side, FILE* States)
{
    IPropertyPage* page = NULL;
    HRESULT hr = CreatePage(Plugin, &page);
    // The heading comes before the create result, so even a page that cannot be made leaves its
    // heading in the states.
    fprintf(States, "=== the %s page\n", Name);
    if (!Check(hr, "create", States)) return hr;

    PageSite* site = new PageSite(States);
    bool ok = Check(page->SetPageSite(site), "SetPageSite", States);
    // Each step runs only while ok holds, so after the first failure the rest are neither called
    // nor written, up to the closing steps.
    ok = ok && Check(page->SetObjects(1, &Filter), "SetObjects", States);

    PROPPAGEINFO info;
    // Zeroed so that, if GetPageInfo fails, the three frees get NULL and the page size is 0 by 0.
    memset(&info, 0, sizeof(info));
    info.cb = sizeof(info);
    ok = ok && Check(page->GetPageInfo(&info), "GetPageInfo", States);
    if (ok) fprintf(States, "title \"%s\"\n", Utf8(info.pszTitle).c_str());
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);

    // The sheet, with the page area inside it: the page's dialog is the
    // area's child, so that the dialog's parent's parent is the sheet.
    const int margin = 8;
    HWND sheet = CreateWindowExW(0, TEXT("#32770"), TEXT("Properties"), WS_POPUP | WS_CAPTION | WS_SYSMENU, 40, 40,
                                 info.size.cx + 2 * margin, info.size.cy + 2 * margin, NULL, NULL, NULL, NULL);
    HWND area = NULL;
    if (sheet != NULL) {
        RECT window, client;
        GetWindowRect(sheet, &window);
        GetClientRect(sheet, &client);
        // The outer size minus the client size is the frame and caption, added back so the client
        // area is the page plus margins: a 200 by 150 page gets 216 by 166.
        MoveWindow(sheet, window.left, window.top,
                   info.size.cx + 2 * margin + (window.right - window.left) - client.right,
                   info.size.cy + 2 * margin + (window.bottom - window.top) - client.bottom, FALSE);
        area = CreateWindowExW(0, TEXT("#32770"), TEXT(""), WS_CHILD | WS_VISIBLE, margin, margin, info.size.cx,
                               info.size.cy, sheet, NULL, NULL, NULL);
    }
    if (ok && area == NULL) {
        printf("FAIL: the sheet window could not be made\n");
        ok = false;
    }
    RECT rect = {0, 0, info.size.cx, info.size.cy};
    ok = ok && Check(page->Activate(area, &rect, FALSE), "Activate", States);
    // Deactivate is called at the close exactly when Activate succeeded, even if Show or a later
    // step fails.
    const bool activated = ok;
    ok = ok && Check(page->Show(SW_SHOWNORMAL), "Show", States);
    // The page's dialog is taken as the area's child with id 0.
    HWND dialog = area != NULL ? GetDlgItem(area, 0) : NULL;
    if (ok && dialog == NULL) {
        printf("FAIL: the page made no dialog in the page area\n");
        ok = false;
    }
    if (ok) {
        ShowWindow(sheet, SW_SHOWNORMAL);
        UpdateWindow(sheet);
        WriteState("activated", sheet, dialog, Side, States);
    }

    // The user drags the Brightness thumb three quarters along and lets go.
    HWND trackbar = ok ? GetDlgItem(dialog, kTrackbar) : NULL;
    if (trackbar != NULL && IsWindowEnabled(trackbar)) {
        const LONG low = (LONG)SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0);
        const LONG high = (LONG)SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0);
        // Three quarters along, by integer division: a range of 0..255 gives 0 + 765 / 4 = 191.
        const LONG to = low + (high - low) * 3 / 4;
        // TBM_SETPOS moves and redraws the thumb without notifying the dialog, so the scroll
        // messages follow by hand, in a drag's order: tracking, final position, end.
        SendMessageW(trackbar, TBM_SETPOS, TRUE, to);
        SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, (WORD)to), (LPARAM)trackbar);
        SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, (WORD)to), (LPARAM)trackbar);
        SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), (LPARAM)trackbar);
        fprintf(States, "dragged trackbar %d to %ld\n", kTrackbar, (long)to);
        WriteState("moved", sheet, dialog, Side, States);
    } else if (ok) {
        fprintf(States, "no enabled trackbar %d\n", kTrackbar);
    }

    if (ok) {
        // S_OK means dirty; any other result is written as no.
        fprintf(States, "dirty: %s\n", page->IsPageDirty() == S_OK ? "yes" : "no");
        ok = Check(page->Apply(), "Apply", States);
        WriteState("applied", sheet, dialog, Side, States);
        // Drawn after the applied states, so the picture shows the applied page.
        if (!Side.Draw(sheet, Name)) {
            printf("FAIL: the %s page could not be drawn\n", Name);
            ok = false;
        }
    }

    // Closing, as a frame closes.
    if (activated) Check(page->Deactivate(), "Deactivate", States);
    // The objects and the site are let go whatever happened before, with their results written
    // too.
    Check(page->SetObjects(0, NULL), "SetObjects(none)", States);
    Check(page->SetPageSite(NULL), "SetPageSite(none)", States);
    // Boxes raised while closing are written after the closing steps, with no Settle first.
    for (const std::string& text : Side.TakeMessageBoxes()) fprintf(States, "message box: \"%s\"\n", text.c_str());
    page->Release();
    // Drops RunPage's own reference; the page let go of its own at SetPageSite(NULL).
    site->Release();
    // Destroying the sheet also destroys the area and whatever the page left in it.
    if (sheet != NULL) DestroyWindow(sheet);
    // Any failure after create becomes E_FAIL; only create's own result is passed on as it is.
    return ok ? S_OK : E_FAIL;
}

}  // namespace page_check
