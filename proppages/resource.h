// Ids of the plug-in's resources: the page dialogs, their controls, the page
// titles and the picture of the full page. Shared by the resource script and
// the code that drives the dialogs.
#pragma once

// Dialogs.
#define IDD_FULL_PAGE 101            // the picture-control page, every property
#define IDD_LIGHT_PAGE 102           // the picture-control page of the light models
#define IDD_CAMERA_CONTROL_PAGE 103
#define IDD_STREAM_CONFIG_PAGE 104

// Page titles, by title id.
#define IDS_TITLE_FULL_PAGE 1
#define IDS_TITLE_LIGHT_PAGE 2
#define IDS_TITLE_CAMERA_CONTROL 3
#define IDS_TITLE_STREAM_CONFIG 4

// The full page's picture.
#define IDB_PAGE_PICTURE 11001

// Frames drawn around the page and around its property lines.
#define IDC_PAGE_FRAME 200
#define IDC_LINES_FRAME 201

// Trackbars 300 + row, option boxes 400 + row, auto boxes 500 + row, hidden
// boxes 600 + row, labels 700 + row and value texts 800 + row, with the row
// of the property table. The page routes its messages by these ranges.
#define IDC_TRACKBAR_FIRST 300
#define IDC_TRACKBAR_LAST 399
#define IDC_AUTO_FIRST 500
#define IDC_AUTO_LAST 599

#define IDC_BRIGHTNESS_TRACKBAR 300
#define IDC_CONTRAST_TRACKBAR 301
#define IDC_HUE_TRACKBAR 302
#define IDC_SATURATION_TRACKBAR 303
#define IDC_SHARPNESS_TRACKBAR 304
#define IDC_GAIN_TRACKBAR 309
#define IDC_EXPOSURE_TRACKBAR 311
#define IDC_REDGAIN_TRACKBAR 312
#define IDC_BLUEGAIN_TRACKBAR 313
#define IDC_BLACKLEVEL_TRACKBAR 314
#define IDC_AEW_TRACKBAR 315
#define IDC_AEB_TRACKBAR 316

#define IDC_GAMMA_BOX 405
#define IDC_COLOR_BOX 406

#define IDC_WHITEBALANCE_AUTO 507
#define IDC_GAIN_AUTO 509
#define IDC_EXPOSURE_AUTO 511

#define IDC_BRIGHTNESS_MANUAL 600
#define IDC_HUE_MANUAL 602
#define IDC_SHARPNESS_MANUAL 604

#define IDC_BRIGHTNESS_LABEL 700
#define IDC_CONTRAST_LABEL 701
#define IDC_HUE_LABEL 702
#define IDC_SATURATION_LABEL 703
#define IDC_SHARPNESS_LABEL 704
#define IDC_WHITEBALANCE_LABEL 707
#define IDC_GAIN_LABEL 709
#define IDC_POWERLINE_LABEL 710
#define IDC_EXPOSURE_LABEL 711
#define IDC_REDGAIN_LABEL 712
#define IDC_BLUEGAIN_LABEL 713
#define IDC_BLACKLEVEL_LABEL 714
#define IDC_AEW_LABEL 715
#define IDC_AEB_LABEL 716
#define IDC_FLIP_LABEL 717

#define IDC_BRIGHTNESS_VALUE 800
#define IDC_CONTRAST_VALUE 801
#define IDC_HUE_VALUE 802
#define IDC_SATURATION_VALUE 803
#define IDC_SHARPNESS_VALUE 804
#define IDC_GAIN_VALUE 809
#define IDC_EXPOSURE_VALUE 811
#define IDC_REDGAIN_VALUE 812
#define IDC_BLUEGAIN_VALUE 813
#define IDC_BLACKLEVEL_VALUE 814
#define IDC_AEW_VALUE 815
#define IDC_AEB_VALUE 816

#define IDC_WHITEBALANCE_LOCK 1070
#define IDC_WHITEBALANCE_RESET 1071

#define IDC_POWERLINE_DC 2080
#define IDC_POWERLINE_50HZ 2081
#define IDC_POWERLINE_60HZ 2082

#define IDC_FLIP_VERTICAL 3170
#define IDC_FLIP_HORIZONTAL 3171

// The page's own buttons and texts.
#define IDC_LOAD 10000
#define IDC_SAVE 10001
#define IDC_DEFAULT 10004
#define IDC_PRESET_FIRST 10005  // "PR 0"; "PR 5" is IDC_PRESET_FIRST + 5
#define IDC_PRESET_LAST 10010
#define IDC_PRESET_HINT 10011
#define IDC_CTRL_HINT 10012
#define IDC_MAKER_NOTICE 10014
#define IDC_PRODUCT_TITLE 10015
#define IDC_DUMMY 10016
#define IDC_PICTURE 11000
