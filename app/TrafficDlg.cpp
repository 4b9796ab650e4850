#include "app/TrafficDlg.h"

BEGIN_MESSAGE_MAP(CTrafficDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CTrafficDlg::CTrafficDlg(CWnd* pParent) : CDialog(CTrafficDlg::IDD, pParent) {}

CTrafficDlg::~CTrafficDlg() = default;

void CTrafficDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TOTALS, m_totalsText);
    DDX_Control(pDX, IDC_CONNECTION, m_connectionText);
}

void CTrafficDlg::OnTimer(UINT_PTR /*nIDEvent*/) {
    Refresh();
    Default();
}
