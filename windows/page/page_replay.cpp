// The Windows side of the page check, run by Wine under Xvfb: the plug-in's
// picture-control page in a sheet of ours, over the page check's capture
// filter replaying the recording made on Linux. For each page it writes the
// control states beside the stand-in's and a screenshot of the sheet.
//
// usage: sv-page-host <SorvinePrp.dll> <folder>
//   reads <folder>/<page>.rec, writes <page>-wine.txt and <page>-wine.bmp
// Exit code 0 when every step held and every recorded request was replayed
// in order.

#include <windows.h>
#include <objbase.h>
#include <commctrl.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "ks_recording.h"
#include "page_cameras.h"
#include "page_host.h"
#include "test_filter.h"

using namespace page_check;

namespace {

// Message boxes: Wine shows them modally, so a watcher answers each one
// with OK and keeps its text.
CRITICAL_SECTION g_boxLock;
// Texts of the answered boxes, each as "Error: " and its text; the watcher thread fills it and
// TakeMessageBoxes empties it, both under g_boxLock.
std::vector<std::string> g_boxes;
// wmain sets it to 0 at the end, which ends the watcher's loop within one 50 ms sleep.
volatile LONG g_watching = 1;

DWORD WINAPI WatchMessageBoxes(LPVOID)
{
    while (g_watching) {
        HWND box = FindWindowW(L"#32770", L"Error");
        if (box != NULL) {
            WCHAR text[512] = {0};
            GetDlgItemTextW(box, 0xFFFF, text, 512);
            EnterCriticalSection(&g_boxLock);
            g_boxes.push_back("Error: " + Utf8(text));
            LeaveCriticalSection(&g_boxLock);
            SendMessageW(box, WM_COMMAND, IDOK, 0);
        }
        Sleep(50);
    }
    return 0;
}

// The pixels must already be bottom-up rows padded to 4 bytes; false when the file cannot be
// opened, or any write or the close fails, and the file is closed in each case after opening.
bool WriteBitmap(const std::wstring& path, int width, int height, const std::vector<BYTE>& pixels)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = (DWORD)pixels.size();
    // The .bmp file signature; the pixels start right after the two headers.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + (DWORD)pixels.size();
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == NULL) return false;
    bool ok = fwrite(&file, sizeof(file), 1, out) == 1 && fwrite(&info, sizeof(info), 1, out) == 1 &&
              fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    return fclose(out) == 0 && ok;
}

class WineSide : public Side {
public:
    explicit WineSide(std::wstring Folder) : m_Folder(Folder) {}

    // Wine paints through its message queue: pump it for a while.
    void Settle() override
    {
        // Pumps the queue for about 400 ms; the signed difference keeps the loop right when the
        // tick count wraps.
        const DWORD until = GetTickCount() + 400;
        do {
            MSG msg;
            while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(20);
        } while ((LONG)(GetTickCount() - until) < 0);
    }

    // What the screen shows where the sheet is.
    bool Draw(HWND Sheet, const char* Name) override
    {
        // The sheet is raised and repainted with frame and children, then settled, because the
        // picture is copied from the screen, so anything lying over the sheet would be in it.
        SetForegroundWindow(Sheet);
        RedrawWindow(Sheet, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Settle();
        RECT r;
        GetWindowRect(Sheet, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        if (width <= 0 || height <= 0) return false;
        HDC screen = GetDC(NULL);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;  // bottom-up, as a .bmp file keeps it
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = NULL;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        bool ok = bitmap != NULL;
        if (ok) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
            GdiFlush();
            // Rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes and pad to 304.
            const size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
            const BYTE* p = (const BYTE*)bits;
            // Copied out while the bitmap is still selected and alive; GdiFlush has finished any
            // drawing into it first.
            std::vector<BYTE> pixels(p, p + stride * (size_t)height);
            SelectObject(memory, old);
            std::wstring path = m_Folder + L"\\";
            // Name is widened one byte per character, which takes it as ASCII.
            for (const char* c = Name; *c; ++c) path += (wchar_t)*c;
            path += L"-wine.bmp";
            ok = ok && WriteBitmap(path, width, height, pixels);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
        return ok;
    }

    std::vector<std::string> TakeMessageBoxes() override
    {
        EnterCriticalSection(&g_boxLock);
        std::vector<std::string> texts;
        texts.swap(g_boxes);
        LeaveCriticalSection(&g_boxLock);
        return texts;
    }

private:
    std::wstring m_Folder;
};

// The same one-byte-per-character widening, for the page names.
std::wstring Wide(const char* text)
{
    std::wstring out;
    for (; *text; ++text) out += (wchar_t)*text;
    return out;
}

// One page: 0 when it held, else 1.
int ReplayPage(const PageCamera& camera, HMODULE plugin, const std::wstring& folder, WineSide& side)
{
    const std::wstring base = folder + L"\\" + Wide(camera.Page);
    FILE* in = _wfopen((base + L".rec").c_str(), L"rb");
    if (in == NULL) {
        printf("FAIL: no recording for the %s page\n", camera.Page);
        return 1;
    }
    std::vector<KsExchange> exchanges;
    std::string error;
    // The whole recording is read before the page runs; a read error is printed with its reason.
    const bool read = ReadRecording(in, &exchanges, &error);
    fclose(in);
    if (!read) {
        printf("FAIL: the %s page's recording: %s\n", camera.Page, error.c_str());
        return 1;
    }
    // Opened in binary, so the lines end in \n alone, as the Linux side writes them.
    FILE* states = _wfopen((base + L"-wine.txt").c_str(), L"wb");
    if (states == NULL) {
        printf("FAIL: cannot write the %s page's states\n", camera.Page);
        return 1;
    }
    ReplayChannel channel(exchanges);
    CTestCaptureFilter* filter = CTestCaptureFilter::Create(&channel, plugin);
    HRESULT hr = RunPage(plugin, static_cast<IKsControl*>(filter), camera.Page, side, states);
    filter->Release();
    fclose(states);
    printf("%s page: %u of %u recorded requests replayed in order\n", camera.Page, (unsigned)channel.Replayed(),
           (unsigned)channel.Recorded());
    // A replay that diverged or left recorded requests unused fails even when every page step
    // succeeded.
    if (channel.Diverged() || channel.Replayed() != channel.Recorded()) {
        printf("FAIL: the %s page did not make the recorded requests\n", camera.Page);
        return 1;
    }
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: sv-page-host <SorvinePrp.dll> <folder>\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    InitializeCriticalSection(&g_boxLock);
    // The watcher starts before the plug-in loads, so any box from then on is answered.
    HANDLE watcher = CreateThread(NULL, 0, WatchMessageBoxes, NULL, 0, NULL);
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    // Registers the common control classes, the trackbar among them, that the page's dialog uses.
    InitCommonControls();
    HMODULE plugin = LoadLibraryW(argv[1]);
    if (plugin == NULL) {
        printf("FAIL: %ls does not load (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    WineSide side(argv[2]);
    int result = 0;
    // Both pages always run; a failure on one does not stop the other.
    for (const PageCamera& camera : kPageCameras) {
        if (ReplayPage(camera, plugin, argv[2], side) != 0) result = 1;
    }
    FreeLibrary(plugin);
    CoUninitialize();
    g_watching = 0;
    if (watcher != NULL) {
        // Waits at most 2 seconds for the watcher to end.
        WaitForSingleObject(watcher, 2000);
        CloseHandle(watcher);
    }
    return result;
}
