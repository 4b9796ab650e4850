#pragma once
// A dialog window from its template, its static text control, and the dialog-unit layout
// both dialogs and message boxes use.

#include "platform/afx/AfxMsg.h"
#include "platform/ui/fltk/FltkBackend.h"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include <string>
#include <vector>

class CWnd;
struct CChart;
struct CDialogTemplate;

double FltkScreenDpi();
CDialogFontMetrics MeasureDialogFont(int pointSize, double dpi);

// Dialog units to pixels through the metrics of the dialog's font.
struct CDialogUnits {
    CDialogFontMetrics metrics;
    int X(int du) const;
    int Y(int du) const;
};

// Centres the window over `owner` when it is shown, else on the screen's work area where the
// pointer is, and keeps it on that screen.
void PlaceWindow(Fl_Window& window, Fl_Window* owner);

// A text control: left aligned from its top left corner, drawn over its own background so a
// new text repaints only the control. Characters are drawn as they are ("&" and "@" too).
class CFltkText : public Fl_Widget {
public:
    CFltkText(int x, int y, int w, int h, const char* text, int fontSize, bool wrap = false);
    const std::string& Text() const { return m_text; }
    // Sets the text and repaints the control when it changed; true if it did.
    bool SetText(const std::string& text);
    // The width the text needs on one line, in pixels.
    int TextWidth() const;
    void draw() override;

private:
    std::string m_text;
    int m_fontSize;
    bool m_wrap;
};

class CFltkDialog;

// What a dialog window asks of the backend that made it.
class IFltkDialogHost {
public:
    // Shows the dialog's system menu at (x, y) of the dialog and carries out the choice.
    virtual void ShowSystemMenu(CFltkDialog& dialog, int x, int y) = 0;
    // Lets the dialog's window object paint over the controls just drawn.
    virtual void Paint(CFltkDialog& dialog) = 0;

protected:
    ~IFltkDialogHost() = default;
};

class CFltkDialog : public Fl_Double_Window {
public:
    CFltkDialog(IFltkDialogHost& host, CWnd& wnd, const CDialogTemplate& dialogTemplate, HWND owner,
                const CDialogFontMetrics& metrics);

    HWND Handle() { return reinterpret_cast<HWND>(this); }
    CWnd& Wnd() const { return m_wnd; }
    HWND Owner() const { return m_owner; }
    int FontSize() const { return m_units.metrics.pixelSize; }

    // The control `id`, or null; whether `control` is one of this dialog's.
    HWND Control(int id) const;
    bool HasControl(HWND control) const;
    // A text that no longer fits widens its control and, as far as needed, the window; nothing
    // narrows again.
    void SetControlText(HWND control, const std::string& text);
    // Shows `chart` in the chart control `control`.
    void SetControlChart(HWND control, const CChart& chart);
    void SetTitle(const std::string& title);

    // Shows the window centred (over `owner`, modal to it, when there is one), or restores and
    // raises it when it is shown already.
    void Show(Fl_Window* owner);

    bool LoopEnded() const { return m_ended; }
    int LoopResult() const { return m_result; }
    void EndLoop(int result);

    int handle(int event) override;
    void draw() override;

private:
    struct Item {
        int id;
        Fl_Widget* widget; // owned by the window
        int rightMargin;   // between the control and the window's right edge, in pixels
    };
    const Item* Find(HWND control) const;
    void Fit(const Item& item);
    bool HandleKey();
    void Send(UINT message, WPARAM wParam);
    static void OnClose(Fl_Widget* window, void* data);
    static void OnButton(Fl_Widget* button, void* data);

    IFltkDialogHost& m_host;
    CWnd& m_wnd;
    HWND m_owner;
    CDialogUnits m_units;
    std::string m_title;
    std::vector<Item> m_items;
    int m_defaultId = IDOK;
    bool m_ended = false;
    int m_result = IDCANCEL;
};
