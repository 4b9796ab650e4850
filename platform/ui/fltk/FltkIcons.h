#pragma once
// Icon resources as FLTK images: the window icons, the icon control of a dialog and the icons
// drawn in a paint.

#include "platform/afx/AfxMsg.h"

#include <FL/Fl_Image.H>
#include <FL/Fl_Widget.H>

#include <map>
#include <memory>
#include <utility>

struct CIconResource;
class Fl_Window;

// The icon at `size` pixels: the resource's image of that size, else its nearest larger (or
// largest) one scaled; null when the resource has no image.
std::unique_ptr<Fl_Image> MakeIconImage(const CIconResource& icon, int size);

// The window's icons from the images of its large and small icon (either may be null): every
// image of the large one, and those of the small one at sizes the large one lacks.
void SetWindowIcons(Fl_Window& window, HICON big, HICON small);

// Icon images made once per icon and size, for drawing.
class CIconImageCache {
public:
    // Draws `icon` at `size` pixels with its top left corner at (x, y) of the current window.
    void Draw(HICON icon, int x, int y, int size);

private:
    std::map<std::pair<HICON, int>, std::unique_ptr<Fl_Image>> m_images;
};

// The icon control of a dialog: the icon centred in its box, at the largest square that fits.
class CFltkIconBox : public Fl_Widget {
public:
    CFltkIconBox(int x, int y, int w, int h, HICON icon);
    void draw() override;

private:
    std::unique_ptr<Fl_Image> m_image;
};
