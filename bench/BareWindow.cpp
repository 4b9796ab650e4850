// The yardstick for the program's footprint: a bare FLTK window with two labels of the same
// kind, refreshed every 500 ms, and nothing else.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <cstdio>

namespace {

Fl_Box* g_lines[2];
unsigned long g_ticks = 0;

void Refresh(void*) {
    Fl::repeat_timeout(0.5, Refresh);
    char text[96];
    ++g_ticks;
    std::snprintf(text, sizeof text, "%.1f MB (R:%.2f S:%.2f - tod:%.2f)", g_ticks * 0.1, g_ticks * 0.05,
                  g_ticks * 0.05, g_ticks * 0.01);
    g_lines[0]->copy_label(text);
    std::snprintf(text, sizeof text, "%.3f / %.3f (%.2f / %.2f)", g_ticks * 1.5, g_ticks * 0.5, 3.5, 0.25);
    g_lines[1]->copy_label(text);
}

} // namespace

int main() {
    Fl_Window window(269, 60, "Darvik");
    g_lines[0] = new Fl_Box(12, 12, 245, 14);
    g_lines[1] = new Fl_Box(12, 32, 245, 14);
    for (Fl_Box* line : g_lines) {
        line->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        line->labelsize(11);
    }
    window.end();
    window.show();
    Fl::add_timeout(0.5, Refresh);
    return Fl::run();
}
