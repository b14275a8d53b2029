// Resource IDs of the dialog, its controls and the icon; shared by the resource script and the code.
#pragma once

#define IDD_UPDATE_DIALOG 102
#define IDI_APP_ICON 152
#define IDC_PROGRESS 1003
#define IDC_USB_UPDATE 1007
#define IDC_INFO 1008
#define IDC_PRODUCT_NOTE 1011
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
// The "Firmware upgraded!" label has no ID of its own in the template; it is the one control there with
// IDC_STATIC, so that ID finds it.
#define IDC_UPGRADED_LABEL IDC_STATIC
