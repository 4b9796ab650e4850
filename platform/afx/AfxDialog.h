#pragma once
// Modal dialogs from templates, the static text control and the data exchange that binds a
// control member to its control.

#include "platform/afx/AfxChart.h"
#include "platform/afx/AfxWnd.h"

class CDialog;

// A static text control.
class CStatic : public CWnd {};

// A chart control: shows the chart last given, once bound to its control.
class CChartCtrl : public CWnd {
public:
    void SetChart(const CChart& chart);
};

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog's control `id`: its text is the control's from now on.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window, runs OnInitDialog, shows it and runs its modal loop until EndDialog;
    // the window is destroyed before this returns. -1 when the window cannot be created.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // Runs the data exchange; false if it failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    afx_msg void OnPaint() {}

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;

private:
    friend void DDX_Control(CDataExchange*, int, CWnd&);
    void Unbind();

    static constexpr int MAX_BOUND = 16;
    CWnd* m_bound[MAX_BOUND] = {};
    int m_boundCount = 0;
};
