#pragma once
// The history window, opened from the main dialog's system menu: the chart of the period and
// its figures. The main dialog keeps it up to date at each refresh while it is open; Enter,
// Escape and the close box close it.

#include "platform/afx/AfxDialog.h"
#include "res/Resource.h"

class CHistoryDlg : public CDialog {
public:
    // Shows `chart` first.
    CHistoryDlg(const CChart& chart, CWnd* pParent);
    ~CHistoryDlg() override;

    enum { IDD = IDD_HISTORY };

    // Shows `chart` from now on, when it differs from the one shown.
    void ShowChart(const CChart& chart);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

private:
    CChartCtrl m_chartCtrl;
    CChart m_chart;
};
