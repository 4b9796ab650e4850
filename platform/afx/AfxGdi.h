#pragma once
// Icons, rectangles, system metrics and the paint context of a window.

#include "platform/afx/AfxMsg.h"

class CWnd;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
} RECT;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// An icon resource: square images at several sizes, 32-bit RGBA, rows top to bottom.
struct CIconImage {
    int size;
    const unsigned char* rgba;
};
struct CIconResource {
    UINT id;
    const CIconImage* images;
    int imageCount;
};

void AfxRegisterIcon(const CIconResource& icon);
// The registered icon `id` as a handle; null when there is none. Icons are shared and live
// for the whole process.
HICON AfxLoadIcon(UINT id);
const CIconResource* AfxIconResource(HICON icon);

int GetSystemMetrics(int index);
void InitCommonControls();

// The paint context of a window for one WM_PAINT.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    BOOL DrawIcon(int x, int y, HICON icon);
    operator HDC() const { return m_hDC; }

    HDC m_hDC = nullptr;

private:
    CWnd* m_window;
};
