/*
 * Draws the program's windows as framed panels on a curses screen and turns keys into window
 * commands. Present lays out each shown window with Layout and paints it with Draw: the main
 * window, or the first shown one, at the corner and the others as overlays, then the system menu
 * and the status line on the last row. ReadInput hands each key to OnKey, which routes it to the
 * open menu (OnMenuKey, Move, Choose), to a box, or to the loop's window as WM_COMMAND. Lines
 * meant for standard error wait in m_deferred while the screen is entered, and LeaveScreen writes
 * them once the screen is left.
 */
#include "platform/ui/terminal/CursesBackend.h"

#include "platform/afx/AfxWnd.h"
#include "platform/ui/terminal/TerminalChart.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The widest a box's text runs before it wraps.
constexpr int BOX_TEXT_CELLS = 72;
// A dialog unit is a quarter of a character's width.
constexpr int UNITS_PER_CELL = 4;
// The rows of a chart's bars.
constexpr int MIN_PLOT_ROWS = 3;
constexpr int MAX_PLOT_ROWS = 12;

// Widened from UTF-8 at each call, so its width follows what the locale can show. Layout and Draw
// both measure it with Cells, so they agree on the room it needs.
std::wstring MenuKeyText() {
    return Widen("F2 Men\xc3\xbc");
}

// The width of the button row as Draw lays it out: each label plus four cells for its brackets and
// spaces, and two cells between buttons. For example, "OK" and "Cancel" give (2+4) + (6+4+2) = 18.
int ButtonRowCells(const std::vector<CLabel>& buttons) {
    int cells = 0;
    for (const CLabel& button : buttons)
        cells += Cells(button.text) + 4 + (cells > 0 ? 2 : 0); // "[ OK ]", two apart
    return cells;
}

// Joins caption and text on one line, with any line breaks turned into spaces. It ends in exactly
// one newline, so the line can go to standard error as it is, and StatusLine can strip that last
// character.
CString OneLine(const CString& text, const CString& caption) {
    CString line = caption + ": " + text;
    for (char& ch : line.Str())
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    return line + "\n";
}

} // namespace

CCursesBackend::CCursesBackend()
    : CTerminalLoop({SIGTERM, SIGHUP, SIGINT, SIGWINCH}), m_stderrTerminal(isatty(STDERR_FILENO) == 1) {}

CCursesBackend::~CCursesBackend() {
    // Covers a backend destroyed while the screen is still entered, so deferred lines still reach
    // standard error.
    LeaveScreen();
}

int CCursesBackend::InputFd() const {
    // Returns -1 while the screen is not entered, so no terminal input is offered then.
    return m_screen.Entered() ? STDIN_FILENO : -1;
}

void CCursesBackend::LoopsStarted() {
    m_loopsEnded = false;
    m_screen.Enter();
}

void CCursesBackend::LoopsEnded() {
    // The menu is dropped here, so a later loop starts without it.
    m_menu.reset();
    m_loopsEnded = true;
    LeaveScreen();
}

void CCursesBackend::LeaveScreen() {
    // The screen is left first, so the deferred lines land on the restored terminal. A status line
    // that was never drawn is appended after the earlier lines.
    m_screen.Leave();
    if (!m_statusUnshown.IsEmpty())
        m_deferred.push_back(m_statusUnshown);
    m_statusUnshown.Empty();
    for (const CString& line : m_deferred)
        std::fputs(line, stderr);
    m_deferred.clear();
}

void CCursesBackend::StatusLine(const CString& text, const CString& caption) {
    const CString line = OneLine(text, caption);
    // After the last loop no screen follows; before the first one, the screen shows it soon.
    if (m_loopsEnded && !m_screen.Entered()) {
        std::fputs(line, stderr);
        return;
    }
    if (!m_stderrTerminal) {
        std::fputs(line, stderr); // a log beside the screen keeps every line
    } else {
        if (!m_statusUnshown.IsEmpty())
            m_deferred.push_back(m_statusUnshown); // replaced before the screen showed it
        m_statusUnshown = line;
    }
    // m_status keeps the line without its trailing newline for the last row. Invalidate makes the
    // next Present draw it.
    m_status = Widen(line.Left(line.GetLength() - 1));
    Invalidate();
}

int CCursesBackend::PanelRows() const {
    // One row goes to the status line once a status exists. The result is never below 1, so Layout
    // always has a row to work with.
    return std::max(1, m_screen.Rows() - (m_status.empty() ? 0 : 1));
}

void CCursesBackend::Report(const CString& text, const CString& caption) {
    const CString line = OneLine(text, caption);
    // While the screen is entered, the line waits in m_deferred for LeaveScreen; otherwise it is
    // printed at once.
    if (m_screen.Entered())
        m_deferred.push_back(line);
    else
        std::fputs(line, stderr);
}

int CCursesBackend::MessageBox(HWND, const CString& text, const CString& caption, UINT type) {
    // While the program ends no box waits for a key; without a screen none can be shown.
    if (Terminating() || !m_screen.Enter()) {
        Report(text, caption);
        return IDOK;
    }
    // The box runs its own modal loop until OnKey ends it with Enter or Escape, and is then
    // destroyed. The answer is IDOK whichever key closed it.
    const HWND box = AddBox(text, caption, type);
    RunModalLoop(box);
    DestroyWindow(box);
    return IDOK;
}

void CCursesBackend::OnSignal(int signal) {
    // A resize only redraws. Any other signal closes the menu and leaves the rest to
    // CTerminalLoop.
    if (signal == SIGWINCH) {
        m_screen.Resize();
        Invalidate();
        return;
    }
    m_menu.reset();
    CTerminalLoop::OnSignal(signal);
}

void CCursesBackend::ReadInput(HWND loop) {
    CKey key;
    while (m_screen.ReadKey(key)) {
        OnKey(key, loop);
        const Window* w = Find(loop);
        // The rest of the input belongs to whatever runs after this loop.
        if (w == nullptr || w->ended || Terminating())
            return;
    }
}

void CCursesBackend::OnKey(const CKey& key, HWND loop) {
    // Resize keys come first, so they work while a menu or box is up.
    if (key.kind == CKey::RESIZE) {
        m_screen.Resize();
        Invalidate();
        return;
    }
    // An open menu on this loop's window takes every key, so Enter chooses an item instead of
    // sending IDOK.
    if (m_menu && m_menu->window == loop) {
        OnMenuKey(key);
        return;
    }
    Window* w = Find(loop);
    if (w == nullptr)
        return;
    // A box has only its OK button: Enter and Escape both end its loop with IDOK, and other keys
    // are ignored.
    if (w->box) {
        if (key.kind == CKey::ENTER || key.kind == CKey::ESCAPE)
            EndModalLoop(loop, IDOK);
        return;
    }
    // A dialog gets Enter as IDOK and Escape as IDCANCEL, sent through WM_COMMAND as its buttons
    // would send them.
    if (key.kind == CKey::ENTER)
        w->wnd->SendMessage(WM_COMMAND, IDOK, 0);
    else if (key.kind == CKey::ESCAPE)
        w->wnd->SendMessage(WM_COMMAND, IDCANCEL, 0);
    else if (key.kind == CKey::F2 || (key.kind == CKey::CHAR && (key.ch == L'm' || key.ch == L'M')))
        OpenMenu(loop);
}

void CCursesBackend::OpenMenu(HWND window) {
    Window* w = Find(window);
    CMenu* systemMenu = w && w->wnd ? w->wnd->GetSystemMenu(FALSE) : nullptr;
    if (systemMenu == nullptr)
        return;
    Menu menu;
    menu.window = window;
    menu.selected = -1;
    // Each separator keeps a slot with id 0 and an empty label, so ids, labels and the rows of
    // DrawMenu share one index. selected lands on the first item that is not a separator.
    for (const CMenu::Item& item : systemMenu->Items()) {
        const bool separator = (item.flags & MF_SEPARATOR) != 0;
        if (!separator && menu.selected < 0)
            menu.selected = static_cast<int>(menu.ids.size());
        menu.ids.push_back(separator ? 0 : item.id);
        menu.labels.push_back(separator ? CLabel{} : ParseLabel(item.text));
    }
    if (menu.selected < 0)
        return; // nothing to choose
    m_menu = std::move(menu);
    Invalidate();
}

void CCursesBackend::OnMenuKey(const CKey& key) {
    // Up and Down wrap and skip separators. Home and End start one step outside the list, so that
    // Move lands on the first or last real item.
    switch (key.kind) {
    case CKey::UP:
        Move(-1);
        return;
    case CKey::DOWN:
        Move(1);
        return;
    case CKey::HOME:
        m_menu->selected = -1;
        Move(1);
        return;
    case CKey::END:
        m_menu->selected = static_cast<int>(m_menu->ids.size());
        Move(-1);
        return;
    case CKey::ENTER:
        Choose(m_menu->selected);
        return;
    case CKey::ESCAPE:
    case CKey::F2:
        m_menu.reset();
        Invalidate();
        return;
    case CKey::CHAR:
        // The first real item whose access key matches the typed character, in either case, is
        // chosen at once. A character that matches nothing is ignored.
        for (std::size_t i = 0; i < m_menu->labels.size(); ++i) {
            if (m_menu->ids[i] != 0 && IsAccessKey(m_menu->labels[i], key.ch)) {
                Choose(static_cast<int>(i));
                return;
            }
        }
        return;
    default:
        return;
    }
}

void CCursesBackend::Move(int step) {
    // count is at least 1 and one item is not a separator, since OpenMenu opens no menu otherwise.
    // The double modulo keeps negative steps in range: with 5 items, index 0 and step -1 give ((-1
    // % 5) + 5) % 5 = 4.
    const int count = static_cast<int>(m_menu->ids.size());
    int index = m_menu->selected;
    for (int tries = 0; tries < count; ++tries) {
        index = ((index + step) % count + count) % count;
        if (m_menu->ids[static_cast<std::size_t>(index)] != 0)
            break;
    }
    m_menu->selected = index;
    Invalidate();
}

void CCursesBackend::Choose(int index) {
    // The window and id are copied first, because the reset destroys m_menu.
    const HWND window = m_menu->window;
    const UINT_PTR id = m_menu->ids[static_cast<std::size_t>(index)];
    m_menu.reset();
    Invalidate();
    Present(); // the menu is gone before the command runs, which may open a box
    // WM_SYSCOMMAND carries the item's id, and is sent only if the window still exists.
    if (Window* w = Find(window); w != nullptr && w->wnd != nullptr)
        w->wnd->SendMessage(WM_SYSCOMMAND, id, 0);
}

// With overlay -1, top and left stay 0, which puts the panel at the corner.
CCursesBackend::Panel CCursesBackend::Layout(const Window& window, int overlay) const {
    Panel panel;
    panel.title = Widen(window.text);
    int inner = 0;
    if (window.box) {
        // Box text wraps at 72 cells or at the screen width less frame and margins, whichever is
        // smaller, and never below 1.
        const int cells = std::max(1, std::min(BOX_TEXT_CELLS, m_screen.Cols() - 4));
        panel.lines = WrapLines(Widen(window.message), cells);
        panel.buttons.push_back(ParseLabel("OK"));
    } else {
        panel.menuKey = true;
        // A dialog is at least as wide as its cx in dialog units: cx 160 gives 40 cells.
        inner = window.cx / UNITS_PER_CELL;
        std::vector<const Window*> texts;
        // Only shown controls count. Static texts and charts become lines, buttons join the row in
        // control order, and other kinds are not drawn.
        for (const auto& control : window.controls) {
            if (!control->shown)
                continue;
            if (control->kind == CDialogItem::STATIC_TEXT || control->kind == CDialogItem::CHART)
                texts.push_back(control.get());
            else if (control->kind == CDialogItem::BUTTON || control->kind == CDialogItem::DEFAULT_BUTTON)
                panel.buttons.push_back(ParseLabel(control->text));
        }
        // Texts read top to bottom, then left to right. The stable sort keeps controls at the same
        // position in their original order.
        std::stable_sort(texts.begin(), texts.end(), [](const Window* a, const Window* b) {
            return a->y != b->y ? a->y < b->y : a->x < b->x;
        });
        // A chart takes the rows the screen has beside the panel's other lines (the frame, the
        // texts, the buttons' row and the blank one above it), a few at least.
        int otherRows = 2 + (panel.buttons.empty() ? 0 : 2);
        const int chartCells = std::max(1, m_screen.Cols() - 4);
        for (const Window* text : texts)
            otherRows += text->kind == CDialogItem::CHART ? ChartTextRows(text->chart, chartCells) : 1;
        // For example, with 23 panel rows, buttons, three static texts and a chart whose own text
        // takes 2 rows, otherRows is 2+2+3+2 = 9. The bars would get 23-9 = 14 rows, clamped to
        // 12.
        const int plotRows = std::clamp(PanelRows() - otherRows, MIN_PLOT_ROWS, MAX_PLOT_ROWS);
        for (const Window* text : texts) {
            if (text->kind != CDialogItem::CHART) {
                panel.lines.push_back(Widen(text->text));
                continue;
            }
            for (std::wstring& line : ChartLines(text->chart, chartCells, plotRows))
                panel.lines.push_back(std::move(line));
        }
    }
    for (const std::wstring& line : panel.lines)
        inner = std::max(inner, Cells(line));
    inner = std::max(inner, ButtonRowCells(panel.buttons));
    // The caption holds the title, a two-cell gap and the menu key within width-2 = inner+2 cells,
    // so inner needs title+key cells. That leaves Draw room for the key after the title.
    inner = std::max(inner, Cells(panel.title) + (panel.menuKey ? 2 + Cells(MenuKeyText()) : 0) - 2);
    // The frame and a one-cell margin on each side add 4. The width never exceeds the screen and
    // is never below 4.
    panel.width = std::min(inner + 4, std::max(m_screen.Cols(), 4));
    // The frame's top and bottom, one row per line, and, with buttons, a blank row plus the button
    // row.
    panel.height = 2 + static_cast<int>(panel.lines.size()) + (panel.buttons.empty() ? 0 : 2);
    // For example, with 23 panel rows and a 9-row panel, overlay 0 sits at row 7, overlay 1 at row
    // 9, and none lower than row 14. On 80 columns, a 40-cell panel starts at column 20, then 24,
    // and never past column 40.
    if (overlay >= 0) {
        // Centred, each further one a little down and right of the one before, so that the
        // caption and the first line of each stay in sight.
        panel.top =
            std::max(0, std::min((PanelRows() - panel.height) / 2 + 2 * overlay, PanelRows() - panel.height));
        panel.left = std::max(
            0, std::min((m_screen.Cols() - panel.width) / 2 + 4 * overlay, m_screen.Cols() - panel.width));
    }
    return panel;
}

void CCursesBackend::Draw(const Panel& panel) {
    // Filling first blanks whatever panel lies underneath, so overlays hide the lines behind them.
    for (int row = 0; row < panel.height; ++row)
        m_screen.Fill(panel.top + row, panel.left, panel.width);
    m_screen.Frame(panel.top, panel.left, panel.height, panel.width);
    m_screen.Fill(panel.top, panel.left, panel.width, CTerminalScreen::TITLE);
    const int used =
        m_screen.Text(panel.top, panel.left + 1, panel.title, panel.width - 2, CTerminalScreen::TITLE);
    if (panel.menuKey) {
        const std::wstring key = MenuKeyText();
        const int col = panel.left + panel.width - 1 - Cells(key);
        // The key is drawn only if at least one free cell separates it from the title; a title
        // clipped to the full width hides it.
        if (col >= panel.left + 1 + used + 1)
            m_screen.Text(panel.top, col, key, Cells(key), CTerminalScreen::TITLE);
    }
    const int textCells = panel.width - 4;
    for (std::size_t i = 0; i < panel.lines.size(); ++i)
        m_screen.Text(panel.top + 1 + static_cast<int>(i), panel.left + 2, panel.lines[i], textCells);
    if (panel.buttons.empty())
        return;
    // Buttons sit on the row above the bottom frame, centred but at least two cells in. col
    // advances by the cells each label took plus the two-cell gap that ButtonRowCells counts.
    const int row = panel.top + panel.height - 2;
    int col = panel.left + std::max(2, (panel.width - ButtonRowCells(panel.buttons)) / 2);
    for (std::size_t i = 0; i < panel.buttons.size(); ++i) {
        // The first button is the default one, which Enter presses.
        const auto style = i == 0 ? CTerminalScreen::SELECTED : CTerminalScreen::NORMAL;
        const std::wstring text = L"[ " + panel.buttons[i].text + L" ]";
        col += m_screen.Text(row, col, text, Cells(text), style) + 2;
    }
}

void CCursesBackend::DrawMenu(const Panel& owner) {
    // The menu opens one cell in from its owner's top left corner, overlapping the caption. It is
    // as wide as the longest label plus frame and margins, with one row per item plus the frame.
    int inner = 0;
    for (const CLabel& label : m_menu->labels)
        inner = std::max(inner, Cells(label.text));
    const int width = inner + 4;
    const int height = static_cast<int>(m_menu->labels.size()) + 2;
    const int top = owner.top + 1;
    const int left = owner.left + 1;
    for (int row = 0; row < height; ++row)
        m_screen.Fill(top + row, left, width);
    m_screen.Frame(top, left, height, width);
    for (std::size_t i = 0; i < m_menu->labels.size(); ++i) {
        const int row = top + 1 + static_cast<int>(i);
        if (m_menu->ids[i] == 0) {
            m_screen.Separator(row, left, width);
            continue;
        }
        const bool selected = static_cast<int>(i) == m_menu->selected;
        const auto style = selected ? CTerminalScreen::SELECTED : CTerminalScreen::NORMAL;
        m_screen.Fill(row, left + 1, width - 2, style);
        const CLabel& label = m_menu->labels[i];
        int col = left + 2;
        // Characters go one at a time, so only the access key gets an underline. The room passed
        // shrinks as col moves, so a label stops before the right frame.
        for (std::size_t c = 0; c < label.text.size(); ++c) {
            const bool key = static_cast<int>(c) == label.key;
            const auto charStyle =
                key ? (selected ? CTerminalScreen::SELECTED_UNDERLINE : CTerminalScreen::UNDERLINE) : style;
            col += m_screen.Text(row, col, label.text.substr(c, 1), left + width - 2 - col, charStyle);
        }
    }
}

void CCursesBackend::Present() {
    // Nothing is drawn while the screen is left or when nothing changed since the last Present.
    if (!m_screen.Entered() || !TakeDirty())
        return;
    // A menu whose window has been destroyed is dropped rather than drawn.
    if (m_menu && Find(m_menu->window) == nullptr)
        m_menu.reset();
    m_screen.Clear();
    const HWND main = MainWindow();
    const HWND top = Loops().empty() ? nullptr : Loops().back();
    bool first = true;
    int overlays = 0;
    for (const auto& window : Windows()) {
        if (!window->shown)
            continue;
        const HWND handle = Handle(*window);
        // The main window, or the first shown one when there is no main window, stands at the
        // corner. Every other shown window becomes the next overlay, in the order of Windows.
        const bool atCorner = handle == main || (main == nullptr && first);
        first = false;
        const Panel panel = Layout(*window, atCorner ? -1 : overlays++);
        Draw(panel);
        // The menu is drawn only over the window of the innermost modal loop, right after its
        // panel, so later overlays cover it.
        if (m_menu && m_menu->window == handle && handle == top)
            DrawMenu(panel);
    }
    if (!m_status.empty()) {
        const int row = m_screen.Rows() - 1;
        m_screen.Fill(row, 0, m_screen.Cols());
        m_screen.Text(row, 0, m_status, m_screen.Cols());
        // Once drawn, the status line no longer needs writing to standard error at LeaveScreen.
        m_statusUnshown.Empty();
    }
    m_screen.Show();
}
