// The property tables: the eighteen camera properties of the picture-control
// page, each with the interface and id that reach it on the capture filter,
// the key that stores it in settings files, and the dialog controls that show
// it. Constant data of the module; every table has exactly
// PropertyTableRowCount rows and nothing follows the last one.
#pragma once

#include <windows.h>

// How a row's option boxes read and write a value. Only the two option kinds
// change behaviour; a slider row works from its trackbar whatever its kind.
enum ControlKind : LONG {
    ControlKindNone = 0,
    ControlKindSlider = 1,
    ControlKindFlagOptions = 2,       // each checked box adds its value's bits
    ControlKindExclusiveOptions = 3,  // the one checked box gives the value
};

enum { PropertyTableOptionCount = 8 };

// One property. interfaceType and propertyId follow each other: their pair is
// the item factory's typeAndId. A control id of 0 means no such control.
struct PropertyTableRow {
    LPCWSTR name;           // settings-file key
    LONG interfaceType;     // InterfaceType of the adapters
    LONG propertyId;        // property id within that interface
    LONG controlKind;       // ControlKind
    LONG labelId;
    LONG trackbarId;
    LONG valueTextId;
    LONG autoBoxId;
    LONG optionIds[PropertyTableOptionCount];
    LONG optionValues[PropertyTableOptionCount];  // what each option box stands for
};

enum { PropertyTableRowCount = 18 };

// Rows with rules of their own on the full page, and the rows that tests and
// the page name.
enum PropertyRow {
    PropertyRowBrightness = 0,
    PropertyRowContrast = 1,
    PropertyRowGamma = 5,
    PropertyRowColorEnable = 6,
    PropertyRowWhiteBalance = 7,
    PropertyRowGain = 9,
    PropertyRowPowerLine = 10,
    PropertyRowExposure = 11,
    PropertyRowRedGain = 12,
    PropertyRowBlueGain = 13,
    PropertyRowBlackLevel = 14,
    PropertyRowAEW = 15,
    PropertyRowAEB = 16,
    PropertyRowFlip = 17,
};

// Every control of the full page's picture controls.
extern const PropertyTableRow FullPropertyTable[PropertyTableRowCount];
// The same properties; only brightness, contrast, white balance and exposure
// have controls, those of the light page.
extern const PropertyTableRow LightPropertyTable[PropertyTableRowCount];
