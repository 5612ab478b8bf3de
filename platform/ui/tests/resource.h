// Ids of the test module's resources.
#pragma once

#define IDD_CONTROLS 100
#define IDD_UNKNOWN_CLASS 101
#define IDD_PAGE 102

// String tables group ids in blocks of sixteen, so 1 and 2 share a block, 17 falls in the block
// for 16 to 31 and 40 in the block for 32 to 47.
#define IDS_TITLE 1
#define IDS_EMPTY 2
#define IDS_SEVENTEEN 17
#define IDS_LONG 40

#define IDB_PICTURE 200

#define IDC_RADIO_ONE 1001
#define IDC_RADIO_TWO 1002
#define IDC_RADIO_THREE 1003
#define IDC_AUTO 1010
#define IDC_FLAG 1011
#define IDC_MANUAL 1012
#define IDC_PUSH 1020
#define IDC_EDIT 1030
#define IDC_LABEL 1040
#define IDC_VALUE 1041
#define IDC_TRACKBAR 1050
#define IDC_PICTURE 1060
#define IDC_FRAME 1070
#define IDC_NUMBER 1080
