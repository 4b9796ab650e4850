/*
 * Keeps application-wide state in file-local globals: the name given to AfxSetAppName, the main
 * window, and dialog templates registered by id. AfxGetAppName uses the set name, or else the
 * running program file's base name. Templates sit in a function-local static vector, constructed
 * on first use.
 */
#include "platform/AfxApp.h"

#include "platform/AfxResource.h"
#include "platform/AfxSystem.h"

#include <algorithm>
#include <vector>

namespace {

CString g_appName;
CWnd* g_mainWnd = nullptr;

std::vector<CDialogTemplate>& Templates() {
    static std::vector<CDialogTemplate> templates;
    return templates;
}

} // namespace

CString AfxGetAppName() {
    if (!g_appName.IsEmpty())
        return g_appName;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    CString full(path);
    return full.Mid(full.ReverseFind('/') + 1);
}

void AfxSetAppName(const char* name) {
    g_appName = name;
}

CWnd* AfxGetMainWnd() {
    return g_mainWnd;
}

void AfxSetMainWnd(CWnd* window) {
    g_mainWnd = window;
}

void AfxRegisterDialogTemplate(const CDialogTemplate& dialogTemplate) {
    auto& templates = Templates();
    auto found = std::find_if(templates.begin(), templates.end(),
                              [&](const CDialogTemplate& t) { return t.id == dialogTemplate.id; });
    // A second registration of an id replaces the first, so each id is stored once.
    if (found != templates.end())
        *found = dialogTemplate;
    else
        templates.push_back(dialogTemplate);
}

const CDialogTemplate* AfxFindDialogTemplate(UINT id) {
    for (const CDialogTemplate& t : Templates())
        if (t.id == id)
            return &t;
    return nullptr;
}
