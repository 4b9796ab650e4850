#include "platform/ui/AfxWinMain.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/WindowBackend.h"
#include "platform/ui/fltk/FltkBackend.h"
#include "platform/ui/terminal/TerminalBackend.h"

#include <clocale>
#include <memory>

namespace {

// The toolkit's window where a display can be opened; else the terminal, or without one
// nothing drawn at all.
std::unique_ptr<IWindowBackend> ChooseBackend() {
    if (std::unique_ptr<IWindowBackend> window = CreateFltkBackend())
        return window;
    return CreateTerminalBackend();
}

} // namespace

int AfxWinMain() {
    // Only the character type follows the environment: numbers keep the decimal point.
    std::setlocale(LC_CTYPE, "");
    std::unique_ptr<IWindowBackend> backend = ChooseBackend();
    if (backend)
        SetWindowBackend(backend.get());
    CWinApp* app = AfxGetApp();
    if (app != nullptr)
        app->InitInstance();
    const int status = app != nullptr ? app->ExitInstance() : 0;
    SetWindowBackend(nullptr);
    return status;
}
