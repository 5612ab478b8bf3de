// Resource ids of the decoder module: the effects page's dialog, its title
// and its controls. The radio-button ids are the effect ids.
#pragma once

#define IDD_EFFECTS          101

#define IDC_EFFECT_EMBOSS    1002
#define IDC_EFFECT_GREY      1003
#define IDC_EFFECT_BLUR      1004
#define IDC_EFFECT_POSTERIZE 1005
#define IDC_EFFECT_XOR       1006
#define IDC_EFFECT_DARKEN    1007
#define IDC_EFFECT_BLUE      1008
#define IDC_EFFECT_GREEN     1009
#define IDC_EFFECT_RED       1010
#define IDC_EFFECT_NONE      1011
#define IDC_EFFECT_FIRST     IDC_EFFECT_EMBOSS
#define IDC_EFFECT_LAST      IDC_EFFECT_NONE

#define IDC_EFFECT_START     1012
#define IDC_EFFECT_LENGTH    1014

#define IDS_EFFECTS_TITLE    1015

#ifndef IDC_STATIC
#define IDC_STATIC           (-1)
#endif
