/*
 * Builds a fixed-size FLTK window from a dialog template, turning dialog units into pixels through
 * measured font metrics, and hands user actions to the CWnd as WM_COMMAND or WM_SYSCOMMAND through
 * SendMessage. A control's HWND is its widget pointer cast, and m_items maps those to template
 * ids, each with its distance to the window's right edge. Text that outgrows its control widens
 * the control and, through Fit, the window. EndLoop only records a result for whoever runs the
 * loop; painting goes to the host after the controls are drawn. The placement, text control and
 * unit helpers also serve message boxes.
 */
#include "platform/ui/fltk/FltkDialog.h"

#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxResource.h"
#include "platform/afx/AfxWnd.h"
#include "platform/ui/fltk/FltkChart.h"
#include "platform/ui/fltk/FltkIcons.h"
#include "platform/ui/fltk/FltkX11.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

namespace {

constexpr Fl_Font DIALOG_FONT = FL_HELVETICA;
constexpr double FALLBACK_DPI = 96.0;

int Pixels(int du, double unit) {
    return static_cast<int>(std::lround(du * unit));
}

} // namespace

double FltkScreenDpi() {
    float horizontal = 0;
    float vertical = 0;
    Fl::screen_dpi(horizontal, vertical, 0);
    // Only the vertical DPI of screen 0 is used; 96 stands in when FLTK reports none.
    return vertical > 0 ? vertical : FALLBACK_DPI;
}

CDialogFontMetrics MeasureDialogFont(int pointSize, double dpi) {
    // Points to pixels: 9 points at 96 DPI give 12 pixels, never less than 1.
    const int pixels = std::max(1, static_cast<int>(std::lround(pointSize * dpi / 72.0)));
    fl_font(DIALOG_FONT, pixels);
    const double width = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average character width over the 52 letters: a measured 364 pixels gives 7.0.
    return {pixels, width / 52.0, fl_height()};
}

int CDialogUnits::X(int du) const {
    // A horizontal dialog unit is a quarter of the average width: at 7.0, 50 units are 87.5,
    // rounded to 88.
    return Pixels(du, metrics.averageWidth / 4.0);
}

int CDialogUnits::Y(int du) const {
    // A vertical dialog unit is an eighth of the font height: at 15, 14 units are 26.25, rounded
    // to 26.
    return Pixels(du, metrics.height / 8.0);
}

void PlaceWindow(Fl_Window& window, Fl_Window* owner) {
    int x, y, w, h;
    if (owner != nullptr && owner->shown()) {
        x = owner->x();
        y = owner->y();
        w = owner->w();
        h = owner->h();
    } else {
        int mouseX = 0;
        int mouseY = 0;
        Fl::get_mouse(mouseX, mouseY);
        Fl::screen_work_area(x, y, w, h, mouseX, mouseY);
    }
    int left = x + (w - window.w()) / 2;
    int top = y + (h - window.h()) / 2;
    int screenX, screenY, screenW, screenH;
    // Clamped to the work area of the screen under the reference rectangle's centre; max is
    // applied last, so a window larger than the screen keeps its left and top edges on it.
    Fl::screen_work_area(screenX, screenY, screenW, screenH, x + w / 2, y + h / 2);
    left = std::max(screenX, std::min(left, screenX + screenW - window.w()));
    top = std::max(screenY, std::min(top, screenY + screenH - window.h()));
    window.position(left, top);
}

CFltkText::CFltkText(int x, int y, int w, int h, const char* text, int fontSize, bool wrap)
    : Fl_Widget(x, y, w, h), m_text(text != nullptr ? text : ""), m_fontSize(fontSize), m_wrap(wrap) {
    box(FL_FLAT_BOX);
    color(FL_BACKGROUND_COLOR);
}

bool CFltkText::SetText(const std::string& text) {
    // Returning false on no change lets SetControlText skip refitting.
    if (text == m_text)
        return false;
    m_text = text;
    redraw();
    return true;
}

int CFltkText::TextWidth() const {
    fl_font(DIALOG_FONT, m_fontSize);
    int width = 0;
    int height = 0;
    // A zero starting width means no wrapping, so the result is the widest line's width.
    fl_measure(m_text.c_str(), width, height, 0);
    return width;
}

void CFltkText::draw() {
    draw_box();
    fl_font(DIALOG_FONT, m_fontSize);
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    const Fl_Align align = FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
    // Wrapping is used only when m_wrap is set; message boxes ask for it.
    fl_draw(m_text.c_str(), x(), y(), w(), h(), m_wrap ? align | FL_ALIGN_WRAP : align, nullptr, 0);
}

CFltkDialog::CFltkDialog(IFltkDialogHost& host, CWnd& wnd, const CDialogTemplate& dialogTemplate, HWND owner,
                         const CDialogFontMetrics& metrics)
    : Fl_Double_Window(1, 1), m_host(host), m_wnd(wnd), m_owner(owner), m_units{metrics},
      m_title(dialogTemplate.caption != nullptr ? dialogTemplate.caption : "") {
    const int width = m_units.X(dialogTemplate.cx);
    const int height = m_units.Y(dialogTemplate.cy);
    // The window starts at 1 by 1 and takes the template's size here; Fit may widen it later.
    size(width, height);
    // The window keeps its size: no scaling of the controls, no resizing by the user.
    resizable(nullptr);
    size_range(width, height, width, height);
    // label() keeps m_title's pointer without copying, so m_title must live as long as the window,
    // and SetTitle relabels after each change.
    label(m_title.c_str(), m_title.c_str());
    callback(OnClose, this);
    begin();
    for (int i = 0; i < dialogTemplate.itemCount; ++i) {
        const CDialogItem& item = dialogTemplate.items[i];
        const int left = m_units.X(item.x);
        const int top = m_units.Y(item.y);
        // Widths come from the difference of converted edges, so neighbouring controls share edges
        // despite rounding: x 10, cx 50 at 1.75 give left 18 and width 105 - 18 = 87.
        const int w = m_units.X(item.x + item.cx) - left;
        const int h = m_units.Y(item.y + item.cy) - top;
        Fl_Widget* widget = nullptr;
        switch (item.kind) {
        case CDialogItem::STATIC_TEXT:
            widget = new CFltkText(left, top, w, h, item.text, FontSize());
            break;
        case CDialogItem::CHART:
            widget = new CFltkChart(left, top, w, h, FontSize());
            break;
        case CDialogItem::ICON:
            widget = new CFltkIconBox(left, top, w, h, AfxLoadIcon(item.resource));
            break;
        case CDialogItem::DEFAULT_BUTTON:
        case CDialogItem::BUTTON: {
            Fl_Button* button = item.kind == CDialogItem::DEFAULT_BUTTON
                                    ? new Fl_Return_Button(left, top, w, h)
                                    : new Fl_Button(left, top, w, h);
            button->copy_label(item.text != nullptr ? item.text : "");
            button->labelfont(DIALOG_FONT);
            button->labelsize(FontSize());
            button->callback(OnButton, this);
            // When several default buttons exist the last one wins; without any, Enter sends IDOK.
            if (item.kind == CDialogItem::DEFAULT_BUTTON)
                m_defaultId = item.id;
            widget = button;
            break;
        }
        }
        // Item kinds not handled above get no widget and no entry in m_items.
        if (widget == nullptr)
            continue;
        // The right margin is kept so Fit can keep it when a control widens; a control sticking
        // out past the window counts as 0.
        m_items.push_back({item.id, widget, std::max(0, width - m_units.X(item.x + item.cx))});
        Fit(m_items.back());
    }
    // Every widget made between begin() and end() becomes a child that the window deletes.
    end();
}

HWND CFltkDialog::Control(int id) const {
    for (const Item& item : m_items)
        if (item.id == id)
            return reinterpret_cast<HWND>(item.widget);
    return nullptr;
}

bool CFltkDialog::HasControl(HWND control) const {
    return Find(control) != nullptr;
}

const CFltkDialog::Item* CFltkDialog::Find(HWND control) const {
    for (const Item& item : m_items)
        if (reinterpret_cast<HWND>(item.widget) == control)
            return &item;
    return nullptr;
}

void CFltkDialog::SetControlText(HWND control, const std::string& text) {
    const Item* item = Find(control);
    if (item == nullptr)
        return;
    if (auto* textControl = dynamic_cast<CFltkText*>(item->widget)) {
        if (textControl->SetText(text))
            Fit(*item);
    } else if (text != (item->widget->label() != nullptr ? item->widget->label() : "")) {
        item->widget->copy_label(text.c_str());
        item->widget->redraw();
    }
}

void CFltkDialog::SetControlChart(HWND control, const CChart& chart) {
    const Item* item = Find(control);
    // Unknown handles and controls that are not charts are ignored.
    if (auto* chartControl = item != nullptr ? dynamic_cast<CFltkChart*>(item->widget) : nullptr)
        chartControl->SetChart(chart);
}

void CFltkDialog::Fit(const Item& item) {
    auto* text = dynamic_cast<CFltkText*>(item.widget);
    if (text == nullptr)
        return;
    const int needed = text->TextWidth();
    // Only ever widens; a shorter text leaves the size as it is.
    if (needed <= text->w())
        return;
    text->size(needed, text->h());
    text->redraw(); // the damage so far covered the old width only
    const int width = text->x() + needed + item.rightMargin;
    // A text at x 12 needing 200 pixels with margin 12 needs a window 224 wide. size_range is
    // raised before size so the fixed-size limit allows the new width.
    if (width > w()) {
        size_range(width, h(), width, h());
        size(width, h()); // FLTK redraws a window whose size changed
    }
}

void CFltkDialog::SetTitle(const std::string& title) {
    if (title == m_title)
        return;
    m_title = title;
    label(m_title.c_str(), m_title.c_str());
    // A window not yet shown gets its legacy title in Show.
    if (shown())
        SetLegacyTitle(*this, m_title);
}

void CFltkDialog::Show(Fl_Window* owner) {
    // A second Show only restores and raises; placement and modality are set once.
    if (shown()) {
        show();
        return;
    }
    PlaceWindow(*this, owner);
    if (owner != nullptr)
        set_modal();
    show();
    SetLegacyTitle(*this, m_title);
    if (owner != nullptr)
        SetTransientFor(*this, *owner);
}

void CFltkDialog::EndLoop(int result) {
    // Only records the outcome; the window stays open until whoever runs the loop reads LoopEnded
    // and LoopResult.
    m_ended = true;
    m_result = result;
}

int CFltkDialog::handle(int event) {
    switch (event) {
    case FL_PUSH:
        if (Fl::event_button() == FL_RIGHT_MOUSE) {
            // Checked before the children get the event, so a right click over any control opens
            // the system menu and the control never sees it.
            m_host.ShowSystemMenu(*this, Fl::event_x(), Fl::event_y());
            return 1;
        }
        break;
    case FL_KEYBOARD:
    case FL_SHORTCUT:
        // A key FLTK offers every window as a shortcut is not this one's while another is modal.
        if (Fl::modal() != nullptr && Fl::modal() != this)
            break;
        if (HandleKey())
            return 1;
        break;
    default:
        break;
    }
    return Fl_Double_Window::handle(event);
}

bool CFltkDialog::HandleKey() {
    const int key = Fl::event_key();
    // Only these modifiers count, so lock keys do not block the keys below.
    const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
    // Enter works with or without Shift; the other keys need exactly their modifiers.
    if ((key == FL_Enter || key == FL_KP_Enter) && (modifiers & ~FL_SHIFT) == 0) {
        Send(WM_COMMAND, m_defaultId);
        return true;
    }
    if (key == FL_Escape && modifiers == 0) {
        Send(WM_COMMAND, IDCANCEL);
        return true;
    }
    // Without a window manager nothing else turns Alt+F4 into a close.
    if (key == FL_F + 4 && modifiers == FL_ALT) {
        Send(WM_SYSCOMMAND, SC_CLOSE);
        return true;
    }
    if (key == ' ' && modifiers == FL_ALT) {
        // Shown at the dialog's top left corner, since the key gives no pointer position.
        m_host.ShowSystemMenu(*this, 0, 0);
        return true;
    }
    return false;
}

void CFltkDialog::Send(UINT message, WPARAM wParam) {
    m_wnd.SendMessage(message, wParam, 0);
}

void CFltkDialog::OnClose(Fl_Widget*, void* data) {
    // FLTK calls this for the close box and, when no widget took it, for Escape.
    auto* dialog = static_cast<CFltkDialog*>(data);
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        dialog->Send(WM_COMMAND, IDCANCEL);
    else
        dialog->Send(WM_SYSCOMMAND, SC_CLOSE);
}

void CFltkDialog::OnButton(Fl_Widget* button, void* data) {
    auto* dialog = static_cast<CFltkDialog*>(data);
    // Finds the button's id by widget pointer; a widget not in m_items sends nothing.
    for (const Item& item : dialog->m_items)
        if (item.widget == button) {
            dialog->Send(WM_COMMAND, static_cast<WPARAM>(item.id));
            return;
        }
}

void CFltkDialog::draw() {
    Fl_Double_Window::draw();
    // After the children, so the host's painting lands on top of them.
    m_host.Paint(*this);
}
