// The numbers that tie the resource script to the program.
#pragma once

// This id goes through MAKEINTRESOURCEA, which carries an integer in the low 16 bits of a pointer,
// so it has to stay between 1 and 65535.
#define IDI_PROGRAM 1
#define IDR_MAIN_PICTURE 10
#define IDR_ABOUT_PICTURE 11

#define IDD_MAIN 100
#define IDD_DOWNLOAD 101
#define IDD_ABOUT 102

#define IDC_COMBO_IN_PORT 1001
#define IDC_COMBO_OUT_PORT 1002
#define IDC_BUTTON_SELECT 1003
#define IDC_BUTTON_DOWNLOAD 1004
#define IDC_BUTTON_ABOUT 1005
#define IDC_PANEL 1006
#define IDC_IMAGE 1007
#define IDC_LABEL1 1008
#define IDC_LABEL2 1009
#define IDC_LABEL3 1010
#define IDC_STATUS_BAR 1011
#define IDC_LABEL_DOWNLOAD 1012
#define IDC_GAUGE 1013
