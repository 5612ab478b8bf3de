// A page host of our own: a sheet window with a page area, our own
// IPropertyPageSite, and the user's steps on the picture-control page (create
// it from the plug-in module, connect it to a capture filter, activate it,
// drag the Brightness trackbar, apply, close), with the dialog's control
// states written after each step so that two runs can be compared line by
// line. The same source drives the page over our stand-ins on Linux and in
// Wine; what differs (drawing the sheet for a person, message boxes) is the
// Side's.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace page_check {

class Side {
public:
    virtual ~Side() {}
    // Lets the windows settle (paint) before they are read or drawn.
    virtual void Settle() = 0;
    // Draws the sheet as a person sees it to the side's picture for Name.
    // False when it could not.
    virtual bool Draw(HWND Sheet, const char* Name) = 0;
    // The texts of the message boxes shown since the last call (each box
    // has been answered with its default button).
    virtual std::vector<std::string> TakeMessageBoxes() = 0;
};

// A wide text as UTF-8.
std::string Utf8(LPCWSTR Text);

// Runs the page once over Filter: a failure when a step fails (printed),
// else S_OK. The states go to States; Name ("full",
// "light") heads them and names the drawing.
HRESULT RunPage(HMODULE Plugin, IUnknown* Filter, const char* Name, Side& Side, FILE* States);

}  // namespace page_check
