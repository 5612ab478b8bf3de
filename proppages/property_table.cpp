// The property tables of the picture-control page.
#include "property_table.h"

#include "resource.h"

// "Power line" addresses the power-line frequency (VideoProcAmp id 13), the
// property that its name, its "DC", "50Hz" and "60Hz" boxes and their values
// 0, 1 and 2 describe; id 10 would send those values to the digital
// multiplier instead.
#define SV_POWERLINE_FREQUENCY 13

// Rows without controls: name, interface type and property id only.
#define SV_BARE_ROW(Name, Type, Id) \
    { Name, Type, Id, ControlKindNone, 0, 0, 0, 0, {0}, {0} }

// Row order must match PropertyRow: for example row 7 is WhiteBlance, 12 RedGain and 15 AEW. name
// is the settings-file key, so changing a spelling such as "WhiteBlance" changes the key that
// files hold. Slider rows follow the ranges in resource.h: row 9 has 709, 309, 809 and auto box
// 509. Power line's exclusive boxes stand for 0, 1 and 2.
const PropertyTableRow FullPropertyTable[PropertyTableRowCount] = {
    {TEXT("Brightness"), 0, 0, ControlKindSlider, 700, 300, 800, 0, {0}, {0}},
    {TEXT("Contrast"), 0, 1, ControlKindSlider, 701, 301, 801, 0, {0}, {0}},
    {TEXT("Hue"), 0, 2, ControlKindSlider, 702, 302, 802, 0, {0}, {0}},
    {TEXT("Saturation"), 0, 3, ControlKindSlider, 703, 303, 803, 0, {0}, {0}},
    {TEXT("Sharpness"), 0, 4, ControlKindSlider, 704, 304, 804, 0, {0}, {0}},
    {TEXT("Gamma"), 0, 5, ControlKindFlagOptions, 0, 0, 0, 0, {IDC_GAMMA_BOX}, {1}},
    {TEXT("ColorEnable"), 0, 6, ControlKindFlagOptions, 0, 0, 0, 0, {IDC_COLOR_BOX}, {1}},
    {TEXT("WhiteBlance"), 0, 7, ControlKindSlider, 0, 0, 0, 507, {0}, {0}},
    {TEXT("BackLight"), 0, 8, ControlKindSlider, 0, 0, 0, 0, {0}, {0}},
    {TEXT("Gain"), 0, 9, ControlKindSlider, 709, 309, 809, 509, {0}, {0}},
    {TEXT("Power line"), 0, SV_POWERLINE_FREQUENCY, ControlKindExclusiveOptions, 710, 0, 0, 0,
     {IDC_POWERLINE_DC, IDC_POWERLINE_50HZ, IDC_POWERLINE_60HZ}, {0, 1, 2}},
    {TEXT("Exposure"), 1, 4, ControlKindSlider, 711, 311, 811, 511, {0}, {0}},
    {TEXT("RedGain"), 3, 0, ControlKindSlider, 712, 312, 812, 0, {0}, {0}},
    {TEXT("BlueGain"), 3, 1, ControlKindSlider, 713, 313, 813, 0, {0}, {0}},
    {TEXT("BlackLevel"), 3, 2, ControlKindSlider, 714, 314, 814, 0, {0}, {0}},
    {TEXT("AEW"), 3, 3, ControlKindSlider, 715, 315, 815, 0, {0}, {0}},
    {TEXT("AEB"), 3, 4, ControlKindSlider, 716, 316, 816, 0, {0}, {0}},
    {TEXT("Flip"), 2, 0, ControlKindNone, 717, 0, 0, 0, {IDC_FLIP_VERTICAL, IDC_FLIP_HORIZONTAL}, {2, 1}},
};

// Same rows, order, names, interface types and ids as the full table, so both pages use the same
// settings-file keys. Only rows 0, 1, 7 and 11 carry control ids. Every other row has all ids set
// to 0, so RowOfOption never matches it.
const PropertyTableRow LightPropertyTable[PropertyTableRowCount] = {
    {TEXT("Brightness"), 0, 0, ControlKindSlider, 700, 300, 800, 0, {0}, {0}},
    {TEXT("Contrast"), 0, 1, ControlKindSlider, 701, 301, 801, 0, {0}, {0}},
    SV_BARE_ROW(TEXT("Hue"), 0, 2),
    SV_BARE_ROW(TEXT("Saturation"), 0, 3),
    SV_BARE_ROW(TEXT("Sharpness"), 0, 4),
    SV_BARE_ROW(TEXT("Gamma"), 0, 5),
    SV_BARE_ROW(TEXT("ColorEnable"), 0, 6),
    {TEXT("WhiteBlance"), 0, 7, ControlKindSlider, 0, 0, 0, 507, {0}, {0}},
    SV_BARE_ROW(TEXT("BackLight"), 0, 8),
    SV_BARE_ROW(TEXT("Gain"), 0, 9),
    SV_BARE_ROW(TEXT("Power line"), 0, SV_POWERLINE_FREQUENCY),
    {TEXT("Exposure"), 1, 4, ControlKindSlider, 711, 311, 811, 511, {0}, {0}},
    SV_BARE_ROW(TEXT("RedGain"), 3, 0),
    SV_BARE_ROW(TEXT("BlueGain"), 3, 1),
    SV_BARE_ROW(TEXT("BlackLevel"), 3, 2),
    SV_BARE_ROW(TEXT("AEW"), 3, 3),
    SV_BARE_ROW(TEXT("AEB"), 3, 4),
    SV_BARE_ROW(TEXT("Flip"), 2, 0),
};
