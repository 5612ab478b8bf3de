// The dialog controls of one property row: label, trackbar, value text,
// automatic check box and up to eight option boxes, with what the row's
// property can do deciding which of them take part. Controls that the row
// does not name, or that the dialog lacks, are never touched.
//
// Runs on the property frame's user-interface thread; no locks.
#pragma once

#include <windows.h>

#include "property_table.h"

class PropertyControls {
public:
    // Looks up the row's controls in Dialog and fixes which families take
    // part: the automatic box when the property is auto-capable and the box
    // exists; the slider when it is manual-capable and label, trackbar and
    // value text all exist; the options when it is manual-capable and at
    // least one box exists. Then enables each family exactly when it takes
    // part (an inactive row is left disabled and cleared). The caller owns
    // the group.
    static PropertyControls* Create(HWND Dialog, const PropertyTableRow& Row, bool AutoCapable,
                                    bool ManualCapable);

    // Trackbar and value text; nothing without an active slider (then
    // GetPosition gives 0). The trackbar runs from 0 to Max - Min.
    void SetRange(LONG Min, LONG Max);
    void SetPosition(LONG Value);
    LONG GetPosition();
    void SetValueText(LONG Value);

    // Option boxes; nothing without active options (then GetOptions gives
    // 0). Flag options check every box sharing a bit with the value and read
    // back the OR of the checked boxes; exclusive options check the box of
    // that value and read back the first checked box's value, 0 for none.
    void SetOptions(LONG Value);
    LONG GetOptions();

    // The automatic box's check; nothing (false) without an active box.
    void SetAutoCheck(bool Checked);
    bool GetAutoCheck();

    // Each enables its control when asked and when its family takes part,
    // and keeps what it decided for the colouring. A value text of a row
    // without an active slider is emptied instead; a disabled automatic box
    // of an inactive row, and disabled option boxes, are unchecked.
    void EnableLabel(bool Enable);
    void EnableTrackbar(bool Enable);
    void EnableValueText(bool Enable);
    void EnableAutoBox(bool Enable);
    void EnableOptions(bool Enable);

    // For the page's static-colour message: a disabled control of an active
    // family is drawn transparent in the dark-shadow colour on the
    // button-face brush, which is returned; every other control gets NULL
    // (the default colours) and Dc stays untouched.
    HBRUSH ColorFor(HWND Control, HDC Dc);

    bool IsGroupActive() const { return groupActive; }
    bool IsAutoActive() const { return autoActive; }
    bool IsSliderActive() const { return sliderActive; }
    bool IsOptionsActive() const { return optionsActive; }

private:
    PropertyControls(HWND Dialog, const PropertyTableRow& Row, bool AutoCapable, bool ManualCapable);
    PropertyControls(const PropertyControls&);
    PropertyControls& operator=(const PropertyControls&);

    static void SetCheck(HWND Box, bool Checked);
    static bool IsChecked(HWND Box);

    HWND dialog;
    HWND label;
    HWND trackbar;
    HWND valueText;
    HWND autoBox;
    HWND options[PropertyTableOptionCount];
    LONG optionValues[PropertyTableOptionCount];
    bool labelEnabled;
    bool trackbarEnabled;
    bool valueTextEnabled;
    bool autoBoxEnabled;
    bool optionsEnabled;
    LONG rangeMin;
    LONG rangeMax;
    bool groupActive;
    bool autoActive;
    bool sliderActive;
    bool optionsActive;
    HBRUSH brush;        // system button-face brush; not owned
    COLORREF textColor;  // dark shadow
    LONG controlKind;
};
