/*
 * Implements the FLTK window backend by keeping each dialog window in State and finding it by its
 * HWND, so a call on an unknown or destroyed window does nothing or returns null, 0 or -1. Modal
 * loops, message boxes and the system menu popup push frames onto one stack, and Fl::wait serves
 * them. After each wait, a close that a process signal left pending is delivered from the
 * innermost loop outwards. Timers reach a dialog as WM_TIMER. BeginPaint and DrawIcon work only
 * while Paint has a dialog's WM_PAINT under way. g_alive allows one backend at a time.
 */
#include "platform/ui/fltk/FltkBackend.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxResource.h"
#include "platform/ui/fltk/FltkDialog.h"
#include "platform/ui/fltk/FltkIcons.h"
#include "platform/ui/fltk/FltkMessageBox.h"
#include "platform/ui/fltk/FltkTimers.h"
#include "platform/ui/fltk/FltkWatches.h"
#include "platform/ui/fltk/FltkX11.h"
#include "platform/ui/fltk/SystemMenuEntry.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <clocale>
#include <functional>
#include <map>

namespace {

// The size that GetSystemMetrics reports for SM_CXICON and SM_CYICON, and the size at which
// DrawIcon draws.
constexpr int ICON_SIZE = 32;
constexpr int SMALL_ICON_SIZE = 16;
// Used when a template gives no positive point size, and always for message boxes.
constexpr int DEFAULT_POINT_SIZE = 8;

// Set by the constructor and cleared by the destructor, and CreateFltkBackend returns null while
// it is set.
bool g_alive = false;

} // namespace

// Every modal loop that runs (a dialog's, a message box's, an open system menu's), innermost
// last. A close signal ends those above the window it closes before that window gets SC_CLOSE.
struct CFltkBackend::State final : IFltkDialogHost {
    // One running loop: a dialog's when dialog is set, a message box's when box is set, and the
    // system menu popup's when neither is. closing records that Close was already asked for, so a
    // close signal never closes the same loop twice.
    struct Frame {
        CFltkDialog* dialog = nullptr;
        CFltkMessageBox* box = nullptr;
        bool closing = false;
    };
    // The last icon set for each size, kept because SetWindowIcons always takes both.
    struct Icons {
        HICON big = nullptr;
        HICON small = nullptr;
    };

    // A timer on a window that is no longer a dialog is dropped. A signal marks the close pending
    // and tries it at once, and each loop retries it after every wait until it is delivered.
    State()
        : timers([this](HWND window, UINT_PTR id) {
              if (CFltkDialog* dialog = FindDialog(window))
                  dialog->Wnd().SendMessage(WM_TIMER, id, 0);
          }),
          signals([this] {
              closePending = true;
              DeliverPendingClose();
          }) {}

    // A linear search of the owned dialogs, which is null for controls and for destroyed windows.
    CFltkDialog* FindDialog(HWND window) const {
        for (const auto& dialog : dialogs)
            if (dialog->Handle() == window)
                return dialog.get();
        return nullptr;
    }
    // The dialog whose controls include `control`, or null.
    CFltkDialog* OwnerOf(HWND control) const {
        for (const auto& dialog : dialogs)
            if (dialog->HasControl(control))
                return dialog.get();
        return nullptr;
    }
    // The dialog's owner. One created without belongs to the main window, else to the innermost
    // dialog in a modal loop, as the system's dialogs without an owner belong to the active one.
    CFltkDialog* OwnerFor(const CFltkDialog& dialog) const {
        if (CFltkDialog* owner = FindDialog(dialog.Owner()))
            return owner;
        CWnd* main = AfxGetMainWnd();
        if (CFltkDialog* owner = main != nullptr ? FindDialog(main->m_hWnd) : nullptr) {
            // The main window itself gets no owner.
            if (owner == &dialog)
                return nullptr;
            // A main window that is not shown yet is passed over for the innermost looping dialog.
            if (owner->shown())
                return owner;
        }
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if ((*it)->dialog != nullptr && (*it)->dialog != &dialog)
                return (*it)->dialog;
        return nullptr;
    }
    bool InLoop(const CFltkDialog* dialog) const {
        return std::any_of(frames.begin(), frames.end(), [&](const Frame* f) { return f->dialog == dialog; });
    }

    // Pushes before the first delivery so that a close which arrived before the loop began still
    // ends it. The frame is removed by address once `ended` holds.
    void RunLoop(Frame& frame, const std::function<bool()>& ended) {
        frames.push_back(&frame);
        DeliverPendingClose();
        while (!ended()) {
            Fl::wait();
            DeliverPendingClose();
        }
        frames.erase(std::find(frames.begin(), frames.end(), &frame));
    }

    // The window a close signal closes: the main window, else the outermost modal dialog.
    CFltkDialog* CloseTarget() const {
        if (CWnd* main = AfxGetMainWnd())
            if (CFltkDialog* dialog = FindDialog(main->m_hWnd))
                return dialog;
        for (const Frame* frame : frames)
            if (frame->dialog != nullptr)
                return frame->dialog;
        return nullptr;
    }

    void DeliverPendingClose() {
        if (!closePending)
            return;
        CFltkDialog* target = CloseTarget();
        if (target == nullptr) {
            // No window to close yet (a box before the main window, as a second instance's):
            // every loop that runs ends, and the close waits for a main window still to come.
            for (auto it = frames.rbegin(); it != frames.rend(); ++it)
                if (!(*it)->closing) {
                    (*it)->closing = true;
                    Close(**it);
                }
            return;
        }
        // Each pass closes the innermost frame above the target that is not yet closing, and each
        // frame is marked once, so the loop ends. Example: frames [main, B, box] with target main
        // closes the box, then B, then stops.
        for (;;) {
            Frame* open = nullptr;
            for (auto it = frames.rbegin(); it != frames.rend() && (*it)->dialog != target; ++it)
                if (!(*it)->closing) {
                    open = *it;
                    break;
                }
            if (open == nullptr)
                break;
            open->closing = true;
            Close(*open);
        }
        // The target hears of the close once the loops above its own have ended.
        if (!frames.empty() && InLoop(target) && frames.back()->dialog != target)
            return;
        closePending = false;
        target->Wnd().SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void Close(Frame& frame) {
        if (frame.box != nullptr) {
            frame.box->End();
        } else if (frame.dialog != nullptr) {
            // The handle is taken before SC_CLOSE because the handler may destroy the dialog. The
            // lookup afterwards ends the loop only if the dialog survived and did not end the loop
            // itself.
            const HWND handle = frame.dialog->Handle();
            frame.dialog->Wnd().SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            if (CFltkDialog* dialog = FindDialog(handle); dialog != nullptr && !dialog->LoopEnded())
                dialog->EndLoop(IDCANCEL);
        } else {
            CancelSystemMenu();
        }
    }

    void ShowSystemMenu(CFltkDialog& dialog, int x, int y) override {
        CMenu* menu = dialog.Wnd().GetSystemMenu(FALSE);
        if (menu == nullptr)
            return;
        const HWND handle = dialog.Handle();
        // A frame with neither pointer, so a close signal cancels the popup through
        // CancelSystemMenu.
        Frame frame; // neither dialog nor box: the popup
        frames.push_back(&frame);
        const UINT_PTR id = PopupSystemMenu(SystemMenuEntries(*menu), x, y, dialog.FontSize());
        frames.erase(std::find(frames.begin(), frames.end(), &frame));
        // The dialog may have been destroyed while the popup ran. An id of 0 means nothing was
        // chosen.
        if (CFltkDialog* still = FindDialog(handle); still != nullptr && id != 0)
            still->Wnd().SendMessage(WM_SYSCOMMAND, id, 0);
    }

    void Paint(CFltkDialog& dialog) override {
        // Nested paints restore the outer dialog, so BeginPaint still matches it once the inner
        // one returns.
        CFltkDialog* outer = painting;
        painting = &dialog;
        dialog.Wnd().SendMessage(WM_PAINT);
        painting = outer;
    }

    // Owns every dialog window, and erasing an entry deletes the window.
    std::vector<std::unique_ptr<CFltkDialog>> dialogs;
    // Dialogs destroyed while their own loop was on the stack. RunModalLoop deletes them once that
    // loop has returned.
    std::vector<CFltkDialog*> destroyAfterLoop;
    std::map<HWND, Icons> icons;
    std::vector<Frame*> frames;
    CFltkTimers timers;
    CFltkWatches watches;
    CFltkSignals signals;
    CIconImageCache iconImages;
    // The dialog whose WM_PAINT is being sent, or null. Its address is the HDC that BeginPaint
    // hands out.
    CFltkDialog* painting = nullptr;
    // Set by a signal and cleared only when the target gets SC_CLOSE.
    bool closePending = false;
};

std::unique_ptr<IWindowBackend> CreateFltkBackend() {
    if (g_alive)
        return nullptr;
    // A display opened by an earlier backend is used again without checking it.
    if (fl_display == nullptr) {
        if (!FltkDisplayAvailable())
            return nullptr;
        fl_open_display();
    }
    return std::unique_ptr<IWindowBackend>(new CFltkBackend());
}

CFltkBackend::CFltkBackend() : m_state(std::make_unique<State>()) {
    g_alive = true;
    // Only the character type: numbers keep their decimal point.
    std::setlocale(LC_CTYPE, "");
    Fl_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
    // The application's name becomes the X class of every window.
    Fl_Window::default_xclass(AfxGetAppName().GetString());
    // A lost display closes the main window as a close would, without the display: its
    // WM_DESTROY saves what it keeps.
    OnDisplayLost([] {
        if (CWnd* main = AfxGetMainWnd())
            main->SendMessage(WM_DESTROY);
    });
}

CFltkBackend::~CFltkBackend() {
    OnDisplayLost(nullptr); // no window is left to save for
    // Uninstalls itself only if it is the installed backend.
    if (&GetWindowBackend() == this)
        SetWindowBackend(nullptr);
    // Destroys the dialogs, timers and signal handling before another backend may be created.
    m_state.reset();
    g_alive = false;
}

HWND CFltkBackend::CreateDialogWindow(CDialog& dialog, const CDialogTemplate& dialogTemplate, HWND owner) {
    // Example: a template with pointSize 0 gets a font of 8 points.
    const int pointSize = dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : DEFAULT_POINT_SIZE;
    auto window = std::make_unique<CFltkDialog>(*m_state, dialog, dialogTemplate, owner,
                                                DialogFontMetrics(pointSize, ScreenDpi()));
    m_state->dialogs.push_back(std::move(window));
    // The handle is read from the stored window because `window` is empty after the move.
    return m_state->dialogs.back()->Handle();
}

void CFltkBackend::DestroyWindow(HWND window) {
    CFltkDialog* dialog = m_state->FindDialog(window);
    if (dialog == nullptr)
        return;
    // The timers go first, so none fires into a window that is being removed.
    m_state->timers.KillAll(window);
    m_state->icons.erase(window);
    if (m_state->painting == dialog)
        m_state->painting = nullptr;
    // Deleting the window now would leave RunModalLoop with a dangling pointer.
    if (m_state->InLoop(dialog)) {
        // Its loop is still on the stack: end it, and delete the window once it has returned.
        dialog->EndLoop(IDCANCEL);
        dialog->hide();
        m_state->destroyAfterLoop.push_back(dialog);
    } else {
        std::erase_if(m_state->dialogs, [&](const auto& d) { return d.get() == dialog; });
    }
    // Gone from the screen now, not at the next wait, which may be long in coming.
    Fl::flush();
}

HWND CFltkBackend::GetDlgItem(HWND dialog, int id) {
    CFltkDialog* window = m_state->FindDialog(dialog);
    return window != nullptr ? window->Control(id) : nullptr;
}

void CFltkBackend::SetText(HWND window, const CString& text) {
    if (CFltkDialog* dialog = m_state->FindDialog(window))
        dialog->SetTitle(text.GetString());
    else if (CFltkDialog* owner = m_state->OwnerOf(window))
        owner->SetControlText(window, text.GetString());
}

void CFltkBackend::SetChart(HWND control, const CChart& chart) {
    if (CFltkDialog* owner = m_state->OwnerOf(control))
        owner->SetControlChart(control, chart);
}

void CFltkBackend::ShowWindow(HWND window) {
    if (CFltkDialog* dialog = m_state->FindDialog(window))
        dialog->Show(m_state->OwnerFor(*dialog));
}

// Returns -1 for an unknown window. Otherwise it returns the result given to EndLoop, and it
// deletes the dialog afterwards if DestroyWindow ran during the loop.
int CFltkBackend::RunModalLoop(HWND window) {
    CFltkDialog* dialog = m_state->FindDialog(window);
    if (dialog == nullptr)
        return -1;
    State::Frame frame;
    frame.dialog = dialog;
    m_state->RunLoop(frame, [dialog] { return dialog->LoopEnded(); });
    const int result = dialog->LoopResult();
    if (std::erase(m_state->destroyAfterLoop, dialog) > 0)
        std::erase_if(m_state->dialogs, [&](const auto& d) { return d.get() == dialog; });
    return result;
}

void CFltkBackend::EndModalLoop(HWND window, int result) {
    if (CFltkDialog* dialog = m_state->FindDialog(window))
        dialog->EndLoop(result);
}

bool CFltkBackend::SetTimer(HWND window, UINT_PTR id, UINT elapse) {
    if (m_state->FindDialog(window) == nullptr)
        return false;
    m_state->timers.Set(window, id, elapse);
    return true;
}

void CFltkBackend::KillTimer(HWND window, UINT_PTR id) {
    m_state->timers.Kill(window, id);
}

int CFltkBackend::MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) {
    CFltkMessageBox box(text.GetString(), caption.GetString(), type,
                        DialogFontMetrics(DEFAULT_POINT_SIZE, ScreenDpi()));
    // A null or unknown owner gives the box no owner window.
    box.Show(m_state->FindDialog(owner));
    State::Frame frame;
    frame.box = &box;
    m_state->RunLoop(frame, [&box] { return box.Ended(); });
    // Hidden and flushed before returning, because `box` is destroyed with this frame.
    box.hide();
    Fl::flush();
    return IDOK;
}

void CFltkBackend::SetIcon(HWND window, bool big, HICON icon) {
    CFltkDialog* dialog = m_state->FindDialog(window);
    if (dialog == nullptr)
        return;
    // Setting the big icon and then the small one leaves both in the entry, and the entry is
    // erased with the window.
    State::Icons& icons = m_state->icons[window];
    (big ? icons.big : icons.small) = icon;
    SetWindowIcons(*dialog, icons.big, icons.small);
}

bool CFltkBackend::IsIconic(HWND window) {
    CFltkDialog* dialog = m_state->FindDialog(window);
    return dialog != nullptr && IsIconicOnScreen(*dialog);
}

void CFltkBackend::ShowIconic(HWND window, bool iconic) {
    CFltkDialog* dialog = m_state->FindDialog(window);
    // A window that is not shown yet is neither iconized nor restored.
    if (dialog == nullptr || !dialog->shown())
        return;
    if (iconic)
        dialog->iconize();
    else
        dialog->show();
}

void CFltkBackend::ShowSystemMenu(HWND window, int screenX, int screenY) {
    CFltkDialog* dialog = m_state->FindDialog(window);
    // No popup appears for an iconic window.
    if (dialog == nullptr || !dialog->shown() || IsIconicOnScreen(*dialog))
        return;
    // The popup takes its place relative to the window of the last event, whichever it was.
    m_state->ShowSystemMenu(*dialog, screenX - (Fl::event_x_root() - Fl::event_x()),
                            screenY - (Fl::event_y_root() - Fl::event_y()));
}

// An unknown window gets an empty rectangle.
void CFltkBackend::GetClientRect(HWND window, tagRECT* rect) {
    *rect = RECT{0, 0, 0, 0};
    if (CFltkDialog* dialog = m_state->FindDialog(window))
        *rect = RECT{0, 0, dialog->w(), dialog->h()};
}

int CFltkBackend::GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return ICON_SIZE;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return SMALL_ICON_SIZE;
    default:
        // Every other metric is 0.
        return 0;
    }
}

HDC CFltkBackend::BeginPaint(HWND window) {
    // Drawing needs the window's draw under way: outside it there is nothing to draw into.
    return m_state->painting != nullptr && m_state->painting->Handle() == window
               ? reinterpret_cast<HDC>(m_state->painting)
               : nullptr;
}

// BeginPaint takes nothing, so there is nothing to release.
void CFltkBackend::EndPaint(HWND, HDC) {}

void CFltkBackend::DrawIcon(HDC dc, int x, int y, HICON icon) {
    // A dc from any other paint, or one given after the paint has ended, draws nothing.
    if (m_state->painting != nullptr && reinterpret_cast<HDC>(m_state->painting) == dc)
        m_state->iconImages.Draw(icon, x, y, ICON_SIZE);
}

// Watches are served by the same Fl::wait that runs every modal loop.
UINT_PTR CFltkBackend::AddWatch(int fd, short events, std::uint64_t deadline, WatchCallback callback) {
    return m_state->watches.Add(fd, events, deadline, std::move(callback));
}

void CFltkBackend::UpdateWatch(UINT_PTR id, short events, std::uint64_t deadline) {
    m_state->watches.Update(id, events, deadline);
}

void CFltkBackend::RemoveWatch(UINT_PTR id) {
    m_state->watches.Remove(id);
}

double CFltkBackend::ScreenDpi() const {
    return FltkScreenDpi();
}

// Measures the font at `dpi` rather than asking the screen, so a caller can pass any resolution.
CDialogFontMetrics CFltkBackend::DialogFontMetrics(int pointSize, double dpi) const {
    return MeasureDialogFont(pointSize, dpi);
}
