// Stand-in-only services of the headless user interface: where a module's
// compiled resources come from, the user's hand (clicks, keys, drags,
// typing), the answers of message boxes and file dialogs, the key state, and
// what a test can inspect (the colours a control was given). Deliverable code
// never includes this header; tests and tools do.
//
// Everything here runs on the user-interface thread, like the windows it
// drives.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Resources. A module's .rc is compiled into a .res image that the build
// embeds in the module (sv_add_resources in CMake); code generated for it
// registers the image when the module loads and unregisters it when the
// module unloads. The image is borrowed: it must stay valid while registered.

// The load address of the module holding Address, which is the module's
// HMODULE; NULL for an address in no module.
HMODULE SvUiModuleOf(const void* Address);
// The main program's HMODULE (what hInstance NULL means in resource calls).
HMODULE SvUiMainModule();

// Registers the image for the module that holds Anchor (an address inside
// that module). Images registered for one module are searched in turn.
void SvUiRegisterModuleResources(const void* Anchor, const BYTE* Image, SIZE_T Size);
// Registers an image under an explicit module handle: for tests that need a
// damaged image, and for hosts that load resources themselves.
void SvUiRegisterResources(HMODULE Module, const BYTE* Image, SIZE_T Size);
// Forgets an image registered by either call.
void SvUiUnregisterResources(const BYTE* Image);

// ---------------------------------------------------------------------------
// The user's hand. Each returns false, and does nothing, when the control is
// not there, is hidden or disabled (itself or a parent), or is of the wrong
// kind: a user cannot touch what is not shown or is greyed.

// A mouse click on a button: an automatic check box toggles, an automatic
// radio button checks itself and unchecks the rest of its group, then the
// parent gets WM_COMMAND (id, BN_CLICKED).
bool SvUiClick(HWND Button);
// A key on a focused trackbar: VK_LEFT/VK_UP (SB_LINELEFT), VK_RIGHT/VK_DOWN
// (SB_LINERIGHT), VK_PRIOR (SB_PAGELEFT), VK_NEXT (SB_PAGERIGHT), VK_HOME
// (SB_LEFT), VK_END (SB_RIGHT). The position moves by the line or page size,
// the parent gets WM_HSCROLL (WM_VSCROLL when vertical) with that code and
// lParam the trackbar, then SB_ENDSCROLL as the key is released.
bool SvUiTrackbarKey(HWND Trackbar, int VirtualKey);
// A drag of the thumb through Positions: for each, the position moves and the
// parent gets SB_THUMBTRACK with the position in the high word; at release
// SB_THUMBPOSITION with the last position, then SB_ENDSCROLL.
bool SvUiTrackbarDrag(HWND Trackbar, const std::vector<LONG>& Positions);
// Typing into an edit at the end of its text: each character goes as WM_CHAR
// ('\b' erases the last character); the edit keeps its limit and ES_NUMBER,
// and tells its parent EN_UPDATE and EN_CHANGE after each change.
bool SvUiType(HWND Edit, std::u16string_view Characters);
// Selecting all the text of an edit and typing Characters over it.
bool SvUiReplaceText(HWND Edit, std::u16string_view Characters);

// The keyboard: GetKeyState and GetAsyncKeyState answer from this state.
void SvUiSetKeyDown(int VirtualKey, bool Down);

// ---------------------------------------------------------------------------
// Message boxes: every MessageBoxW call is recorded, then answered by the
// answerer. Without one, the box's default button answers (IDOK for MB_OK).
struct SvMessageBoxCall {
    HWND Owner;
    std::u16string Text;
    std::u16string Caption;
    UINT Type;
};
using SvMessageBoxAnswerer = std::function<int(const SvMessageBoxCall&)>;
void SvUiSetMessageBoxAnswerer(SvMessageBoxAnswerer Answerer);
std::vector<SvMessageBoxCall> SvUiMessageBoxes();
void SvUiClearMessageBoxes();

// ---------------------------------------------------------------------------
// File dialogs: the chooser sees the whole structure the program filled and
// returns the chosen path, or nothing for Cancel. Without a chooser the user
// cancels. The stand-in then acts as the dialog would: it appends the default
// extension to a name without one, honours OFN_FILEMUSTEXIST and
// OFN_PATHMUSTEXIST (a choice that breaks them shows a warning box, captioned
// with the dialog's title, that names the path and says whether the file or
// its folder is missing, and then counts as Cancel), and copies
// the path into the program's buffer (FNERR_BUFFERTOOSMALL when it does not
// fit).
enum class SvFileDialog { Open, Save };
using SvFileChooser = std::function<std::optional<std::u16string>(SvFileDialog, const OPENFILENAMEW&)>;
void SvUiSetFileChooser(SvFileChooser Chooser);

// ---------------------------------------------------------------------------
// Inspection.

// What a control's parent answered the last time the control painted and
// sent its WM_CTLCOLOR... message: the message, the brush returned (NULL when
// the parent left it to the default), and the device context's state after
// the handler.
struct SvControlColors {
    UINT Message;
    HBRUSH Brush;
    bool Handled;  // a handler answered with a brush of its own
    int BkMode;
    COLORREF TextColor;
    COLORREF BkColor;
};
// False when the window is unknown or has not painted yet.
bool SvUiGetControlColors(HWND Control, SvControlColors* Colors);

// The colour a brush paints with; false for an unknown brush.
bool SvUiBrushColor(HBRUSH Brush, COLORREF* Color);

// The window's class name and text, as std::u16string for test messages.
std::u16string SvUiClassName(HWND Window);
std::u16string SvUiText(HWND Window);

// Destroys every window, empties the message queue and forgets the key
// state, the recorded message boxes, the answerer and the chooser: a fresh
// user-interface state for the next test. Registered resources stay.
void SvUiReset();
