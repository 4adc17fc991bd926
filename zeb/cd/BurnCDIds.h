// Resource and control identifiers of the "Burn CD" dialog.
#pragma once

#define IDD_BURN_CD 112
#define IDC_BURN_DRIVES 1032
#define IDC_BURN_PROGRESS 1033
#define IDC_BURN_PERCENT 1034
#define IDC_BURN_STATUS 1035
#define IDC_BURN_ANIMATION 1036
#define IDC_BURN_WARNING 1037
#define IDI_BURN_LEFT 130
#define IDI_BURN_RIGHT 133
#define IDR_BURN_AVI 134
