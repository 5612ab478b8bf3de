// The user as the program meets them: key state, message boxes and file
// dialogs, and the last-error slot the user-interface calls report through.
#include "internal.h"

#include <platform/path.h>

#include <sys/stat.h>

#include <mutex>
#include <set>

#if __has_include(<winbase.h>)
#include <winbase.h>
// When winbase.h is present, SetError passes codes to the platform's SetLastError, so callers read
// them back the usual way; without it the codes go into the per-thread slot below.
#define SV_UI_SHARED_LAST_ERROR 1
#endif

namespace svui {
namespace {

// The one shared record behind the key, message-box and file-dialog calls; SvUiReset returns every
// field to its starting state.
struct Seams {
    // Guards every field. Callbacks are copied out under it and called only after it is released.
    // Because std::mutex is not recursive, a chooser or answerer that calls MessageBoxW or
    // GetKeyState would deadlock if it were still held.
    std::mutex Lock;
    std::set<int> KeysDown;
    std::vector<SvMessageBoxCall> Boxes;
    SvMessageBoxAnswerer Answerer;
    SvFileChooser Chooser;
    // What CommDlgExtendedError reports; each FileDialog call first sets it back to 0.
    DWORD DialogError = 0;
};
// A function-local static, built on first use; C++ makes that first construction safe across
// threads.
Seams& TheSeams() {
    static Seams seams;
    return seams;
}

#ifndef SV_UI_SHARED_LAST_ERROR
// Being thread_local, each thread reads back only the codes it set itself.
thread_local DWORD t_lastError = 0;
#endif

// Gives the button a dialog would return if the user accepted its default. The low bits pick the
// row and the default-button bits pick the column. For MB_YESNO | MB_DEFBUTTON2, kind is 4 and
// button is (0x100 >> 8) = 1, so the answer is IDNO. Rows with fewer than three buttons repeat a
// button, so any default stays valid.
int DefaultAnswer(UINT Type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},               // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},       // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},     // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},          // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},              // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},    // MB_RETRYCANCEL
        {IDCANCEL, 10 /* IDTRYAGAIN */, 11 /* IDCONTINUE */},  // MB_CANCELTRYCONTINUE
    };
    UINT kind = Type & MB_TYPEMASK;
    UINT button = (Type & MB_DEFMASK) >> 8;
    // Types and defaults outside the table, such as MB_DEFBUTTON4 (button 3), fall back to the
    // first row or column instead of reading past the array.
    if (kind > 6) kind = 0;
    if (button > 2) button = 0;
    return kButtons[kind][button];
}

// Maps the path to a Linux one and then stats it. With Folder set, it checks the directory that
// holds the name instead of the name itself. A mapped path with no '/' counts as missing.
bool Exists(const std::u16string& WindowsPath, bool Folder) {
    std::string linux;
    if (!SvMapWindowsPath(WindowsPath, &linux)) return false;
    if (Folder) {
        size_t slash = linux.find_last_of('/');
        if (slash == std::string::npos) return false;
        // A name directly under the root, such as "/a.txt", keeps "/" rather than becoming an
        // empty string.
        linux.resize(slash == 0 ? 1 : slash);
    }
    struct stat st {};
    return stat(linux.c_str(), &st) == 0 && (Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

// Imitates the common Open/Save dialogs. It checks the structure, asks the chooser, adds the
// default extension, enforces the existence flags, then fills lpstrFile, the offsets and
// lpstrFileTitle. A missing chooser, a nullopt or an empty choice acts as a cancel: FALSE with
// error 0.
BOOL FileDialog(SvFileDialog Kind, LPOPENFILENAMEW Ofn) {
    Seams& s = TheSeams();
    SvFileChooser chooser;
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        // Cleared first, so a cancel or a refused name leaves CommDlgExtendedError at 0 rather
        // than an older failure.
        s.DialogError = 0;
        chooser = s.Chooser;
    }
    auto fail = [&](DWORD Code) {
        std::lock_guard<std::mutex> guard(s.Lock);
        s.DialogError = Code;
        return FALSE;
    };
    // Both the full structure and the shorter OPENFILENAME_SIZE_VERSION_400W layout are accepted;
    // any other size fails with CDERR_STRUCTSIZE.
    if (!Ofn || (Ofn->lStructSize != sizeof(OPENFILENAMEW) && Ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W))
        return fail(CDERR_STRUCTSIZE);
    if (!Ofn->lpstrFile || Ofn->nMaxFile == 0) return fail(CDERR_INITIALIZATION);
    if (!chooser) return FALSE;
    std::optional<std::u16string> choice = chooser(Kind, *Ofn);
    if (!choice || choice->empty()) return FALSE;
    std::u16string path = *choice;
    // name becomes the index of the file name's first character. For u"C:\\d\\a.txt" the last
    // separator is at 4, so name is 5.
    size_t name = path.find_last_of(u"\\/");
    name = name == std::u16string::npos ? 0 : name + 1;
    // The search starts at the name, so dots in folder names never count as an extension; "a.b.c"
    // yields its first dot.
    size_t dot = path.find(u'.', name);
    // The default extension is added only when the name has no dot at all. With lpstrDefExt
    // u"txt", "C:\\x\\report" becomes "C:\\x\\report.txt", and dot is found again in the longer
    // string.
    if (dot == std::u16string::npos && Ofn->lpstrDefExt && Ofn->lpstrDefExt[0]) {
        path += u'.';
        path += Ofn->lpstrDefExt;
        dot = path.find(u'.', name);
    }
    // The real dialog does not let the user leave with a name that breaks
    // these rules: it says why in a box, and a chooser that tries is a user
    // who read the box and gave up.
    const bool folderMissing =
        (Ofn->Flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST)) != 0 && !Exists(path, true);
    // The folder check wins, so the warning names the folder when both are missing. The warning
    // goes through MessageBoxW, so it is recorded and answered like any other box. The call then
    // fails without an extended error, as a cancel does.
    if (folderMissing || ((Ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path, false))) {
        const std::u16string text =
            path + (folderMissing ? u"\nThe folder does not exist. Check the path and try again."
                                  : u"\nThe file does not exist. Check the name and try again.");
        const std::u16string title =
            Ofn->lpstrTitle ? Ofn->lpstrTitle : (Kind == SvFileDialog::Open ? u"Open" : u"Save As");
        MessageBoxW(Ofn->hwndOwner, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    // Room is needed for the terminator: a 12-character path needs nMaxFile of at least 13.
    if (path.size() + 1 > Ofn->nMaxFile) {
        // As the dialog does, the first character reports the size needed. It is capped at 0xFFFF
        // so it fits in one WCHAR.
        if (Ofn->nMaxFile >= 1) Ofn->lpstrFile[0] = (WCHAR)std::min<size_t>(path.size() + 1, 0xFFFF);
        return fail(FNERR_BUFFERTOOSMALL);
    }
    std::copy(path.begin(), path.end(), Ofn->lpstrFile);
    Ofn->lpstrFile[path.size()] = 0;
    Ofn->nFileOffset = (WORD)name;
    // nFileExtension is the index just past the dot, or 0 when the name has no extension.
    Ofn->nFileExtension = dot == std::u16string::npos ? 0 : (WORD)(dot + 1);
    // Only the name part goes here, cut to nMaxFileTitle - 1 characters and always terminated.
    if (Ofn->lpstrFileTitle && Ofn->nMaxFileTitle > 0) {
        std::u16string title = path.substr(name);
        size_t n = std::min<size_t>(title.size(), Ofn->nMaxFileTitle - 1);
        std::copy(title.begin(), title.begin() + (ptrdiff_t)n, Ofn->lpstrFileTitle);
        Ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

}  // namespace

void SetError(DWORD Code) {
#ifdef SV_UI_SHARED_LAST_ERROR
    SetLastError(Code);
#else
    t_lastError = Code;
#endif
}

}  // namespace svui

using namespace svui;

// Only the high "down" bit is ever reported; the low toggle bit is always 0.
SHORT WINAPI GetKeyState(int nVirtKey) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    bool down = s.KeysDown.count(nVirtKey) != 0;
    // Either control key makes VK_CONTROL down, as on Windows.
    if (nVirtKey == VK_CONTROL) down = down || s.KeysDown.count(VK_LCONTROL) || s.KeysDown.count(VK_RCONTROL);
    return down ? (SHORT)0x8000 : (SHORT)0;
}

// Shares the same recorded state, so it answers exactly as GetKeyState does.
SHORT WINAPI GetAsyncKeyState(int vKey) { return GetKeyState(vKey); }

// Keys are kept as a set, so two presses followed by one release leave the key up.
void SvUiSetKeyDown(int VirtualKey, bool Down) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (Down)
        s.KeysDown.insert(VirtualKey);
    else
        s.KeysDown.erase(VirtualKey);
}

// Every call is recorded, even when an answerer replies. A null text is stored as an empty string.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    Seams& s = TheSeams();
    // A missing caption reads "Error", as Windows shows it.
    SvMessageBoxCall call{hWnd, lpText ? lpText : u"", lpCaption ? lpCaption : u"Error", uType};
    SvMessageBoxAnswerer answerer;
    {
        std::lock_guard<std::mutex> guard(s.Lock);
        s.Boxes.push_back(call);
        answerer = s.Answerer;
    }
    // The answerer runs outside the lock, so it may itself call back into these functions.
    return answerer ? answerer(call) : DefaultAnswer(uType);
}

// Does nothing and reports success.
BOOL WINAPI MessageBeep(UINT uType) {
    (void)uType;
    return TRUE;
}

void SvUiSetMessageBoxAnswerer(SvMessageBoxAnswerer Answerer) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Answerer = std::move(Answerer);
}

// Returns a copy, so the caller can inspect the boxes without holding the lock.
std::vector<SvMessageBoxCall> SvUiMessageBoxes() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.Boxes;
}

void SvUiClearMessageBoxes() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Boxes.clear();
}

void SvUiSetFileChooser(SvFileChooser Chooser) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.Chooser = std::move(Chooser);
}

// Open and Save share one path; Kind reaches the chooser and picks the default warning title.
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return FileDialog(SvFileDialog::Open, lpofn); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return FileDialog(SvFileDialog::Save, lpofn); }

DWORD WINAPI CommDlgExtendedError(void) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.DialogError;
}

// Destroys the top-level windows (the desktop's children) first, then clears the queue, and only
// then the seams. The list is copied because each DestroyWindow removes its window from the
// desktop's Children. The lock is taken last because destruction sends messages to procedures that
// may call MessageBoxW or GetKeyState.
void SvUiReset() {
    std::vector<HWND> tops;
    HWND desktop = GetDesktopWindow();
    if (auto d = Find(desktop)) tops = d->Children;
    for (HWND w : tops) DestroyWindow(w);
    ClearQueue();
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.KeysDown.clear();
    s.Boxes.clear();
    s.Answerer = nullptr;
    s.Chooser = nullptr;
    s.DialogError = 0;
}
