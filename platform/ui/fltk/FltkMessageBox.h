#pragma once
// The message box window: an icon for the box's style, the text, and an OK button. Enter,
// Escape, Alt+F4 and the close box all end it as OK does.

#include "platform/afx/AfxMsg.h"
#include "platform/ui/fltk/FltkBackend.h"

#include <FL/Fl_Double_Window.H>

#include <string>

class CFltkMessageBox : public Fl_Double_Window {
public:
    CFltkMessageBox(const std::string& text, const std::string& caption, UINT type,
                    const CDialogFontMetrics& metrics);

    // Shows the box centred over `owner` (or the screen), modal.
    void Show(Fl_Window* owner);
    bool Ended() const { return m_ended; }
    void End() { m_ended = true; }

    int handle(int event) override;

private:
    static void OnEnd(Fl_Widget*, void* data);

    std::string m_caption;
    bool m_ended = false;
};
