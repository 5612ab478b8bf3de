// Shared inside platform_ui: the window record, the device-context and
// brush tables, resource lookup and the last-error slot.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <platform/ui/ui.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace svui {

// ---------------------------------------------------------------------------
// Last error, in the one slot that every module shares.
void SetError(DWORD Code);

enum : DWORD {
    kErrorInvalidData = 13,
    kErrorInvalidParameter = 87,
    kErrorResourceDataNotFound = 1812,
    kErrorResourceTypeNotFound = 1813,
    kErrorResourceNameNotFound = 1814,
    kErrorInvalidWindowHandle = 1400,
    kErrorCannotFindWndClass = 1407,
};

// ---------------------------------------------------------------------------
// Resources: the data of one resource, borrowed from a registered image.
struct ResourceData {
    const BYTE* Data = nullptr;
    DWORD Size = 0;
};
// Finds type/name in the images of Module (NULL: the main program). On
// failure sets the last error and returns false.
bool FindResourceData(HMODULE Module, LPCWSTR Type, LPCWSTR Name, ResourceData* Found);

// ---------------------------------------------------------------------------
// GDI objects.
struct DeviceContext {
    HWND Window = nullptr;
    int BkMode = OPAQUE;
    COLORREF TextColor = RGB(0, 0, 0);
    COLORREF BkColor = RGB(255, 255, 255);
};
HDC CreateContext(HWND Window);
void DeleteContext(HDC Dc);
bool ContextState(HDC Dc, DeviceContext* State);

struct BitmapPixels {
    LONG Width = 0;
    LONG Height = 0;
    WORD BitsPerPixel = 0;            // as stored in the resource
    std::vector<COLORREF> Pixels;     // top-down RGB()
};
// Decodes a packed DIB (header, colour table, bits) into a new bitmap object.
HBITMAP CreateBitmapFromDib(const BYTE* Dib, DWORD Size);
// The bitmap's pixels, or null for an unknown handle.
std::shared_ptr<const BitmapPixels> BitmapOf(HBITMAP Bitmap);

// ---------------------------------------------------------------------------
// Windows.
enum class Kind { Desktop, Dialog, Button, Static, Edit, Trackbar };

struct Window {
    HWND Handle = nullptr;
    Kind Class = Kind::Dialog;
    std::u16string ClassName;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    LONG_PTR Id = 0;
    HINSTANCE Instance = nullptr;
    std::u16string Text;
    RECT Rect{};  // in the parent's client coordinates
    HWND Parent = nullptr;
    std::vector<HWND> Children;  // front (first created) to back
    WNDPROC Proc = nullptr;
    LONG_PTR UserData = 0;
    bool Invalid = true;
    bool Destroying = false;

    // Dialogs.
    DLGPROC DialogProc = nullptr;
    LONG_PTR MsgResult = 0;
    LONG_PTR DialogUser = 0;
    int BaseX = 6;  // dialog base units, pixels per 4 horizontal / 8 vertical units
    int BaseY = 13;

    // Buttons.
    UINT Check = BST_UNCHECKED;
    // Trackbars.
    LONG RangeMin = 0;
    LONG RangeMax = 100;
    LONG Position = 0;
    LONG LineSize = 1;
    LONG PageSize = -1;  // -1: a fifth of the range
    LONG TicFrequency = 1;
    // Edits.
    UINT Limit = 30000;
    DWORD SelStart = 0;
    DWORD SelEnd = 0;
    // Pictures.
    HBITMAP Image = nullptr;
    bool OwnsImage = false;  // loaded from the template, freed with the control

    bool Painted = false;
    SvControlColors Colors{};
};

std::shared_ptr<Window> Find(HWND Handle);
// Whether a class of that name exists (the built-in classes).
bool KnownClass(std::u16string_view ClassName);
// Creates the record and links it under Parent; the caller sends the
// creation messages. Null when Class is unknown (last error set).
std::shared_ptr<Window> NewWindow(std::u16string_view ClassName, DWORD Style, DWORD ExStyle, std::u16string_view Text,
                                  const RECT& Rect, HWND Parent, LONG_PTR Id, HINSTANCE Instance);
// The frame that the styles add around the client area.
RECT FrameInsets(const Window& W);
// Visible and enabled up the parent chain.
bool IsShown(const Window& W);
bool IsEnabledUp(const Window& W);

// The procedures of the built-in classes.
LRESULT CALLBACK DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);

// Button kinds.
UINT ButtonType(const Window& W);
bool IsPushButton(const Window& W);

// The WM_CTLCOLOR... message a control sends as it paints.
UINT ColorMessageFor(const Window& W);
// Paints the window and its children: each asks its parent for colours.
void PaintTree(HWND Handle);

// Dialog base units of a font of PointSize points.
void BaseUnitsForPointSize(int PointSize, int* BaseX, int* BaseY);

// Trackbar page size in force, and where its channel and thumb sit in its
// client area.
LONG TrackbarPage(const Window& W);
void TrackbarGeometry(const Window& W, RECT* Channel, RECT* Thumb);

// Notifies the parent of a control with WM_COMMAND (id, Code).
void NotifyParent(HWND Control, WORD Code);

// Empties the posted-message queue.
void ClearQueue();

// Case-insensitive comparison of ASCII class names.
bool SameName(std::u16string_view A, std::u16string_view B);

}  // namespace svui
