// The control group of one property row.
#include "property_controls.h"

#include <commctrl.h>

namespace {

HWND Lookup(HWND Dialog, LONG Id)
{
    // An id of 0 means the row names no such control. It gives NULL without calling GetDlgItem.
    return Id != 0 ? GetDlgItem(Dialog, (int)Id) : NULL;
}

}  // namespace

PropertyControls* PropertyControls::Create(HWND Dialog, const PropertyTableRow& Row, bool AutoCapable,
                                           bool ManualCapable)
{
    return new PropertyControls(Dialog, Row, AutoCapable, ManualCapable);
}

// The range defaults to 0..255 until SetRange is called. The brush is the system's and is not
// owned.
PropertyControls::PropertyControls(HWND Dialog, const PropertyTableRow& Row, bool AutoCapable, bool ManualCapable)
    : dialog(Dialog),
      label(Lookup(Dialog, Row.labelId)),
      trackbar(Lookup(Dialog, Row.trackbarId)),
      valueText(Lookup(Dialog, Row.valueTextId)),
      autoBox(Lookup(Dialog, Row.autoBoxId)),
      labelEnabled(false),
      trackbarEnabled(false),
      valueTextEnabled(false),
      autoBoxEnabled(false),
      optionsEnabled(false),
      rangeMin(0),
      rangeMax(255),
      brush(GetSysColorBrush(COLOR_BTNFACE)),
      textColor(GetSysColor(COLOR_3DDKSHADOW)),
      controlKind(Row.controlKind)
{
    bool anyOption = false;
    for (int i = 0; i < PropertyTableOptionCount; ++i) {
        // Slots with a zero id or a control the dialog lacks stay NULL, and every loop below skips
        // them.
        options[i] = Lookup(Dialog, Row.optionIds[i]);
        optionValues[i] = Row.optionValues[i];
        anyOption = anyOption || options[i] != NULL;
    }
    autoActive = AutoCapable && autoBox != NULL;
    sliderActive = ManualCapable && label != NULL && trackbar != NULL && valueText != NULL;
    optionsActive = ManualCapable && anyOption;
    // The four active flags are fixed here and never change afterwards. The Enable* calls below
    // read them, so they have to be set first.
    groupActive = autoActive || sliderActive || optionsActive;

    EnableAutoBox(autoActive);
    EnableLabel(sliderActive);
    EnableTrackbar(sliderActive);
    EnableValueText(sliderActive);
    EnableOptions(optionsActive);
}

void PropertyControls::SetCheck(HWND Box, bool Checked)
{
    SendMessageW(Box, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool PropertyControls::IsChecked(HWND Box)
{
    // Only BST_CHECKED counts, so an indeterminate box reads as unchecked.
    return SendMessageW(Box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void PropertyControls::SetRange(LONG Min, LONG Max)
{
    // The trackbar always starts at 0 and is offset by Min. For example, Min -10 and Max 10 give a
    // trackbar range of 0..20. FALSE means no redraw is requested.
    if (!sliderActive) return;
    rangeMin = Min;
    rangeMax = Max;
    SendMessageW(trackbar, TBM_SETRANGE, FALSE, MAKELONG(0, (WORD)(Max - Min)));
}

void PropertyControls::SetPosition(LONG Value)
{
    if (!sliderActive) return;
    // The value is shifted by rangeMin. For example, a value of 3 with rangeMin -10 becomes
    // position 13, and TRUE redraws the trackbar.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, (LPARAM)(Value - rangeMin));
}

LONG PropertyControls::GetPosition()
{
    if (!sliderActive) return 0;
    // This undoes the shift in SetPosition: position 13 plus rangeMin -10 gives 3.
    return (LONG)SendMessageW(trackbar, TBM_GETPOS, 0, 0) + rangeMin;
}

void PropertyControls::SetValueText(LONG Value)
{
    if (!sliderActive) return;
    WCHAR text[16];
    wsprintfW(text, TEXT("%d"), (int)Value);
    text[9] = 0;  // the value text holds at most nine characters
    SetWindowTextW(valueText, text);
}

void PropertyControls::SetOptions(LONG Value)
{
    if (!optionsActive) return;
    // For flag options, a value of 5 with option values 1, 2 and 4 checks the first and third
    // boxes. For exclusive options, only a box whose value equals the given value is checked.
    if (controlKind == ControlKindFlagOptions) {
        for (int i = 0; i < PropertyTableOptionCount; ++i)
            if (options[i]) SetCheck(options[i], (optionValues[i] & Value) != 0);
    } else if (controlKind == ControlKindExclusiveOptions) {
        for (int i = 0; i < PropertyTableOptionCount; ++i)
            if (options[i]) SetCheck(options[i], optionValues[i] == Value);
    }
}

LONG PropertyControls::GetOptions()
{
    if (!optionsActive) return 0;
    LONG value = 0;
    if (controlKind == ControlKindFlagOptions) {
        // With the boxes for 1 and 4 checked, the result is 5. For exclusive options the result is
        // the first checked box's value, or 0 when none is checked. Any other control kind also
        // gives 0.
        for (int i = 0; i < PropertyTableOptionCount; ++i)
            if (options[i] && IsChecked(options[i])) value |= optionValues[i];
    } else if (controlKind == ControlKindExclusiveOptions) {
        for (int i = 0; i < PropertyTableOptionCount; ++i)
            if (options[i] && IsChecked(options[i])) return optionValues[i];
    }
    return value;
}

void PropertyControls::SetAutoCheck(bool Checked)
{
    if (autoActive) SetCheck(autoBox, Checked);
}

bool PropertyControls::GetAutoCheck()
{
    // Without an active box this returns false and sends no message.
    return autoActive && IsChecked(autoBox);
}

void PropertyControls::EnableLabel(bool Enable)
{
    // The label serves both the slider and the automatic box, so either family being active allows
    // it to be enabled.
    labelEnabled = Enable && (autoActive || sliderActive);
    if (label) EnableWindow(label, labelEnabled);
}

void PropertyControls::EnableTrackbar(bool Enable)
{
    // The result is kept in trackbarEnabled so that ColorFor can decide on greying.
    trackbarEnabled = Enable && trackbar != NULL && valueText != NULL && sliderActive;
    if (trackbar) EnableWindow(trackbar, trackbarEnabled);
}

void PropertyControls::EnableValueText(bool Enable)
{
    valueTextEnabled = Enable && valueText != NULL && sliderActive;
    if (valueTextEnabled) {
        EnableWindow(valueText, TRUE);
    } else if (valueText) {
        // An inactive row shows no number at all rather than a greyed one.
        if (sliderActive)
            EnableWindow(valueText, FALSE);
        else
            SetWindowTextW(valueText, TEXT(""));
    }
}

void PropertyControls::EnableAutoBox(bool Enable)
{
    // The flag decides how ColorFor paints an active box.
    autoBoxEnabled = Enable && autoActive;
    if (autoBoxEnabled) {
        EnableWindow(autoBox, TRUE);
    } else if (autoBox) {
        // An active box keeps showing the camera's mode while greyed.
        if (!autoActive) SetCheck(autoBox, false);
        EnableWindow(autoBox, FALSE);
    }
}

void PropertyControls::EnableOptions(bool Enable)
{
    // Disabling the options unchecks every box. A later SetOptions is needed to show a value on
    // them again.
    optionsEnabled = Enable && optionsActive;
    for (int i = 0; i < PropertyTableOptionCount; ++i) {
        if (!options[i]) continue;
        if (!optionsEnabled) SetCheck(options[i], false);
        EnableWindow(options[i], optionsEnabled);
    }
}

HBRUSH PropertyControls::ColorFor(HWND Control, HDC Dc)
{
    if (Control == NULL) return NULL;
    bool greyed = false;
    // Option boxes and controls that belong to no field of this group are never greyed here, so
    // they get NULL.
    if (Control == label)
        greyed = (sliderActive || autoActive) && !labelEnabled;
    else if (Control == trackbar)
        greyed = sliderActive && !trackbarEnabled;
    else if (Control == valueText)
        greyed = sliderActive && !valueTextEnabled;
    else if (Control == autoBox)
        greyed = autoActive && !autoBoxEnabled;
    // When nothing is greyed, this returns before the device context is touched.
    if (!greyed) return NULL;
    SetBkMode(Dc, TRANSPARENT);
    SetTextColor(Dc, textColor);
    return brush;
}
