/*
 * Holds the class library's application-wide state: the name, the current CWinApp, a fallback main
 * window, and id-keyed registries of dialog templates and strings. A CWinApp registers itself on
 * construction and may set the name; AfxGetMainWnd prefers its m_pMainWnd over the window given to
 * AfxSetMainWnd. The name and both registries are function-local statics, and registering an id
 * already present replaces its entry.
 */
#include "platform/afx/AfxApp.h"

#include "platform/afx/AfxResource.h"
#include "platform/afx/AfxSystem.h"

#include <algorithm>
#include <vector>

namespace {

CString& AppName() {
    static CString name;
    return name;
}
CWnd* g_mainWnd = nullptr;
CWinApp* g_app = nullptr;

std::vector<std::pair<UINT, const char*>>& Strings() {
    static std::vector<std::pair<UINT, const char*>> strings;
    return strings;
}

std::vector<CDialogTemplate>& Templates() {
    static std::vector<CDialogTemplate> templates;
    return templates;
}

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) {
    g_app = this;
    if (appName != nullptr)
        AppName() = appName;
}

CWinApp::~CWinApp() {
    // Only the current application clears the pointer, so destroying an older object leaves a
    // newer one registered.
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::SetRegistryKey(const char* key) {
    m_registryKey = key;
}

CWinApp* AfxGetApp() {
    return g_app;
}

CString AfxGetAppName() {
    if (!AppName().IsEmpty())
        return AppName();
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    CString full(path);
    // The part after the last '/', e.g. "/usr/bin/tool" gives "tool".
    return full.Mid(full.ReverseFind('/') + 1);
}

void AfxSetAppName(const char* name) {
    AppName() = name;
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr && g_app->m_pMainWnd != nullptr ? g_app->m_pMainWnd : g_mainWnd;
}

void AfxSetMainWnd(CWnd* window) {
    g_mainWnd = window;
}

void AfxRegisterDialogTemplate(const CDialogTemplate& dialogTemplate) {
    auto& templates = Templates();
    auto found = std::find_if(templates.begin(), templates.end(),
                              [&](const CDialogTemplate& t) { return t.id == dialogTemplate.id; });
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

// Only the pointer is stored: `text` must stay valid as long as AfxFindString may return it.
void AfxRegisterString(UINT id, const char* text) {
    for (auto& [stringId, registered] : Strings()) {
        if (stringId == id) {
            registered = text;
            return;
        }
    }
    Strings().emplace_back(id, text);
}

const char* AfxFindString(UINT id) {
    for (const auto& [stringId, text] : Strings())
        if (stringId == id)
            return text;
    return nullptr;
}
