#pragma once
// Resource ids of the patcher; the resource script includes this too.

#define IDD_PROGRESS 123
#define IDR_PROGRESS_CLIP 125
#define IDD_DISTRIBUTION 126

#define IDC_ANIMATION 1002
#define IDC_LOG 1003
#define IDC_STATUS 1005
#define IDC_PROGRESS 1008
#define IDC_PERCENT 1009
#define IDC_DISTRIBUTION_LIST 1007
