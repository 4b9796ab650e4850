#pragma once
// Dialog templates: a dialog's caption, frame and controls, in dialog units, as the program's
// resources give them. The resources register their templates at start-up.

#include "platform/afx/WinTypes.h"

struct CDialogItem {
    // A CHART item shows the chart its control is given (CChartCtrl), and nothing before.
    enum Kind { STATIC_TEXT, ICON, DEFAULT_BUTTON, BUTTON, CHART };
    Kind kind;
    int id;
    const char* text; // for an icon, its resource number as text is not used: see `resource`
    short x, y, cx, cy;
    DWORD style;
    UINT resource = 0; // icon resource of an ICON item
};

struct CDialogTemplate {
    UINT id;
    const char* caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    const char* fontName;
    int pointSize;
    const CDialogItem* items;
    int itemCount;
};

// The string table; registering an id again replaces its text.
void AfxRegisterString(UINT id, const char* text);
// The string `id`, or null.
const char* AfxFindString(UINT id);

void AfxRegisterDialogTemplate(const CDialogTemplate& dialogTemplate);
// The registered template `id`, or null.
const CDialogTemplate* AfxFindDialogTemplate(UINT id);
