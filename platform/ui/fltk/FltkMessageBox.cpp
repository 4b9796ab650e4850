/*
 * Builds a fixed-size modal message box in dialog units from the given font metrics: a drawn glyph
 * picked from the MB_ICON bits, wrapped text, and an OK button. The text is measured first, and
 * the window's size, the glyph, the text and the button positions all follow from it. OK, Enter,
 * Escape, Alt+F4 and the close box all end it through End.
 */
#include "platform/ui/fltk/FltkMessageBox.h"

#include "platform/ui/fltk/FltkDialog.h"
#include "platform/ui/fltk/FltkX11.h"

#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace {

enum class Glyph { NONE, WARNING, STOP, INFORMATION };

Glyph GlyphOf(UINT type) {
    // Only the icon bits count; any other icon value gets no glyph.
    switch (type & MB_ICONMASK) {
    case MB_ICONWARNING:
        return Glyph::WARNING;
    case MB_ICONSTOP:
        return Glyph::STOP;
    case MB_ICONINFORMATION:
        return Glyph::INFORMATION;
    default:
        return Glyph::NONE;
    }
}

// The box's icon, drawn: a yellow triangle with "!", a red disc with "X", a blue disc with "i".
class CGlyphBox : public Fl_Widget {
public:
    CGlyphBox(int x, int y, int size, Glyph glyph) : Fl_Widget(x, y, size, size), m_glyph(glyph) {}

    void draw() override {
        const int s = w();
        const int left = x();
        const int top = y();
        const char* mark = "i";
        if (m_glyph == Glyph::WARNING) {
            fl_color(fl_rgb_color(250, 200, 30));
            fl_polygon(left + s / 2, top, left + s - 1, top + s - 1, left, top + s - 1);
            fl_color(FL_BLACK);
            // Filled first and then outlined in black, so the edge stays sharp on light
            // backgrounds.
            fl_loop(left + s / 2, top, left + s - 1, top + s - 1, left, top + s - 1);
            mark = "!";
        } else {
            fl_color(m_glyph == Glyph::STOP ? fl_rgb_color(210, 30, 30) : fl_rgb_color(30, 90, 200));
            fl_pie(left, top, s, s, 0, 360);
            mark = m_glyph == Glyph::STOP ? "X" : "i";
        }
        fl_color(m_glyph == Glyph::WARNING ? FL_BLACK : FL_WHITE);
        fl_font(FL_HELVETICA_BOLD, s * 3 / 5);
        // For the triangle the mark starts a fifth down, in its wider lower part: s 40 gives a
        // 24-pixel font and a box from top + 8, 32 high.
        const int markTop = m_glyph == Glyph::WARNING ? top + s / 5 : top;
        fl_draw(mark, left, markTop, s, top + s - markTop, FL_ALIGN_CENTER, nullptr, 0);
    }

private:
    Glyph m_glyph;
};

} // namespace

CFltkMessageBox::CFltkMessageBox(const std::string& text, const std::string& caption, UINT type,
                                 const CDialogFontMetrics& metrics)
    : Fl_Double_Window(1, 1), m_caption(caption) {
    const CDialogUnits units{metrics};
    const Glyph glyph = GlyphOf(type);
    const int marginX = units.X(7);
    const int marginY = units.Y(7);
    // Square, the smaller of 20 units across and down, or 0 with no glyph, which also drops the
    // gap before the text.
    const int iconSize = glyph == Glyph::NONE ? 0 : std::min(units.X(20), units.Y(20));
    const int textLeft = marginX + (iconSize > 0 ? iconSize + units.X(7) : 0);

    int screenX, screenY, screenW, screenH;
    Fl::screen_work_area(screenX, screenY, screenW, screenH, 0);
    // At most 280 units but no wider than the screen allows, never under 40 units: at 1.75 pixels
    // per unit, between 70 and 490.
    int textW = std::max(units.X(40), std::min(units.X(280), screenW - textLeft - 2 * marginX));
    int textH = 0;
    fl_font(FL_HELVETICA, metrics.pixelSize);
    // A nonzero width makes fl_measure wrap at it and write back the measured size, which can be
    // narrower.
    fl_measure(text.c_str(), textW, textH, 0);
    // At least one line high, even for empty text.
    textH = std::max(textH, metrics.height);

    const int contentH = std::max(iconSize, textH);
    const int buttonW = units.X(50);
    const int buttonH = units.Y(14);
    // Wide enough for the text or for the button with its margins, whichever needs more.
    const int width = std::max(textLeft + textW + marginX, buttonW + 2 * marginX);
    const int buttonTop = marginY + contentH + marginY;
    const int height = buttonTop + buttonH + marginY;
    size(width, height);
    resizable(nullptr);
    size_range(width, height, width, height);
    label(m_caption.c_str(), m_caption.c_str());
    callback(OnEnd, this);

    begin();
    if (iconSize > 0)
        new CGlyphBox(marginX, marginY, iconSize, glyph);
    // Centred against the glyph when the glyph is taller than the text.
    new CFltkText(textLeft, marginY + (contentH - textH) / 2, textW, textH, text.c_str(), metrics.pixelSize,
                  true);
    auto* ok = new Fl_Return_Button((width - buttonW) / 2, buttonTop, buttonW, buttonH, "OK");
    ok->labelfont(FL_HELVETICA);
    ok->labelsize(metrics.pixelSize);
    ok->callback(OnEnd, this);
    end();
}

void CFltkMessageBox::Show(Fl_Window* owner) {
    PlaceWindow(*this, owner);
    // Always modal; the owner only decides placement and transient-for.
    set_modal();
    show();
    SetLegacyTitle(*this, m_caption);
    if (owner != nullptr)
        SetTransientFor(*this, *owner);
}

int CFltkMessageBox::handle(int event) {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
        const int key = Fl::event_key();
        // Shift is left out of the mask, so Shift+Enter or Shift+Escape also close.
        const int modifiers = Fl::event_state() & (FL_CTRL | FL_ALT | FL_META);
        if (((key == FL_Enter || key == FL_KP_Enter || key == FL_Escape) && modifiers == 0) ||
            (key == FL_F + 4 && modifiers == FL_ALT)) {
            End();
            return 1;
        }
    }
    return Fl_Double_Window::handle(event);
}

void CFltkMessageBox::OnEnd(Fl_Widget*, void* data) {
    // Serves both the window's close box and the OK button.
    static_cast<CFltkMessageBox*>(data)->End();
}
