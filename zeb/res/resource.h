// Resource and control identifiers of the program (dialogs, pictures, icons, texts).
#pragma once

#define IDC_STATIC (-1)

// Dialogs
#define IDD_ABOUT 100
#define IDD_MAIN 104
#define IDD_USB 105
#define IDD_IMAGE 106
#define IDD_DISKETTE 107
#define IDD_CD 109
#define IDD_DISKX 110
#define IDD_PROGRESS 111
#define IDD_BURN_CD 112
#define IDD_README 141
#define IDD_BUILD_IMAGE 142
#define IDD_UPDATE 144

// Icons
#define IDI_APP 130
#define IDI_USB_TARGET 131
#define IDI_DISKETTE_TARGET 132
#define IDI_DEFAULT_TARGET 133
#define IDI_PARTITION_TARGET 145

// Option button pictures (magenta is transparent)
#define IDB_CD 136
#define IDB_DISKETTE 138
#define IDB_EXIT 139
#define IDB_USB 140
#define IDB_PARTITION 143
#define IDB_IMAGE 146

// Animation shown while media are made
#define IDR_WORKING_AVI 134

// Main dialog controls
#define IDC_USB 1000
#define IDC_IMAGE 1001
#define IDC_CD 1002
#define IDC_DISKETTE 1003
#define IDC_UPDATE 1005
#define IDC_README_LINK 1007
#define IDC_VERSION 1008
#define IDC_SUPPORTED_LINK 1009
#define IDC_EXIT 1045
#define IDC_USB_TEXT 1050
#define IDC_CD_TEXT 1051
#define IDC_DISKETTE_TEXT 1052
#define IDC_UPDATE_TEXT 1053
#define IDC_IMAGE_TEXT 1054
#define IDC_EXIT_TEXT 1055

// About box and readme viewer
#define IDC_ABOUT_VERSION 1008
#define IDC_ABOUT_PRODUCT 1039
#define IDC_README_TEXT 1038

// Building the image window, progress window
#define IDC_BUILDING_TEXT 1040
#define IDC_PROGRESS_BAR 1020
#define IDC_PROGRESS_ANIMATION 1023
#define IDC_PROGRESS_TARGET 1024
#define IDC_PROGRESS_PERCENT 1027

// System menu commands of the main dialog
#define IDM_ABOUTBOX 0x0010
#define IDM_VIEWREADME 0x0020

// Burn CD dialog
#define IDC_BURN_DRIVES 1032
#define IDC_BURN_PROGRESS 1033
#define IDC_BURN_PERCENT 1034
#define IDC_BURN_STATUS 1035
#define IDC_BURN_ANIMATION 1036
#define IDC_BURN_WARNING 1037

// Diagnostic partition update dialog
#define IDC_UP_TEXT 1042
#define IDC_UP_WARNING 1044

// Diskette set: drive selection and per-diskette prompt
#define IDC_DISKETTE_DRIVES 1006
#define IDC_DISKX_WARNING 1018
#define IDC_DISKX_TEXT 1021
#define IDC_DISKX_HEADING 1022

// USB flash drive installer
#define IDC_USB_DRIVES 1004
#define IDC_USB_WARNING 1019

// Image file dialogs: CD (ISO file or burn) and hard drive or diskette image
#define IDC_CD_FILE 1016
#define IDC_CD_BROWSE 1017
#define IDC_CD_BURN 1029
#define IDC_IMAGE_BROWSE 1014
#define IDC_IMAGE_FILE 1015
#define IDC_IMAGE_HDD 1041
#define IDC_IMAGE_DISKETTE 1043
