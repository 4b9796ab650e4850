#pragma once
// The About box, opened from the main dialog's system menu.

#include "platform/afx/AfxDialog.h"
#include "res/Resource.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    enum { IDD = IDD_ABOUTBOX };

    DECLARE_MESSAGE_MAP()
};
