/*
 * Shows a chart in the history window: the constructor keeps a copy, OnInitDialog hands it to the
 * control that DoDataExchange binds, and ShowChart replaces it later.
 */
#include "app/HistoryDlg.h"

BEGIN_MESSAGE_MAP(CHistoryDlg, CDialog)
END_MESSAGE_MAP()

CHistoryDlg::CHistoryDlg(const CChart& chart, CWnd* pParent)
    : CDialog(CHistoryDlg::IDD, pParent), m_chart(chart) {}

CHistoryDlg::~CHistoryDlg() = default;

void CHistoryDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HISTORY_CHART, m_chartCtrl);
}

BOOL CHistoryDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_chartCtrl.SetChart(m_chart);
    return TRUE;
}

void CHistoryDlg::ShowChart(const CChart& chart) {
    // An equal chart returns here, so an unchanged refresh does not set the control again.
    if (chart == m_chart)
        return;
    m_chart = chart;
    m_chartCtrl.SetChart(m_chart);
}
