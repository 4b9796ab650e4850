/*
 * Turns the RGBA images of icon resources into FLTK images. MakeIconImage picks the image nearest
 * a size and scales a copy, which the icon control and CIconImageCache keep; the cache keys its
 * images by handle and size and builds each one once. SetWindowIcons passes unscaled images
 * straight to the window.
 */
#include "platform/ui/fltk/FltkIcons.h"

#include "platform/afx/AfxGdi.h"

#include <FL/Fl_Window.H>

#include <algorithm>
#include <vector>

namespace {

const CIconImage* NearestImage(const CIconResource& icon, int size) {
    const CIconImage* best = nullptr;
    for (int i = 0; i < icon.imageCount; ++i) {
        const CIconImage& image = icon.images[i];
        if (best == nullptr)
            best = &image;
        else if (best->size < size ? image.size > best->size : image.size >= size && image.size < best->size)
            best = &image;
    }
    return best;
}

} // namespace

std::unique_ptr<Fl_Image> MakeIconImage(const CIconResource& icon, int size) {
    const CIconImage* image = NearestImage(icon, size);
    if (image == nullptr || size <= 0)
        return nullptr;
    // Wraps the resource's pixels, 4 bytes per pixel, without owning them.
    Fl_RGB_Image source(image->rgba, image->size, image->size, 4);
    // copy() owns its pixels, so the image lives apart from the resource.
    return std::unique_ptr<Fl_Image>(source.copy(size, size));
}

void SetWindowIcons(Fl_Window& window, HICON big, HICON small) {
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    std::vector<int> sizes;
    auto add = [&](HICON handle, bool onlyNewSizes) {
        const CIconResource* icon = AfxIconResource(handle);
        if (icon == nullptr)
            return;
        for (int i = 0; i < icon->imageCount; ++i) {
            const CIconImage& image = icon->images[i];
            // Duplicate sizes from the small icon are dropped; duplicates within the large one are
            // all kept.
            if (onlyNewSizes && std::find(sizes.begin(), sizes.end(), image.size) != sizes.end())
                continue;
            sizes.push_back(image.size);
            images.push_back(std::make_unique<Fl_RGB_Image>(image.rgba, image.size, image.size, 4));
        }
    };
    add(big, false);
    add(small, true);
    std::vector<const Fl_RGB_Image*> list;
    for (const auto& image : images)
        list.push_back(image.get());
    // FLTK copies the images, and updates a window that is shown already.
    window.icons(list.data(), static_cast<int>(list.size()));
}

void CIconImageCache::Draw(HICON icon, int x, int y, int size) {
    auto key = std::make_pair(icon, size);
    auto found = m_images.find(key);
    if (found == m_images.end()) {
        const CIconResource* resource = AfxIconResource(icon);
        // An unknown handle is not cached, so a later draw tries it again.
        if (resource == nullptr)
            return;
        // A null image is cached too, and then the icon is simply not drawn.
        found = m_images.emplace(key, MakeIconImage(*resource, size)).first;
    }
    if (found->second != nullptr)
        found->second->draw(x, y);
}

CFltkIconBox::CFltkIconBox(int x, int y, int w, int h, HICON icon) : Fl_Widget(x, y, w, h) {
    box(FL_NO_BOX);
    if (const CIconResource* resource = AfxIconResource(icon))
        m_image = MakeIconImage(*resource, std::min(w, h));
}

void CFltkIconBox::draw() {
    if (m_image == nullptr)
        return;
    m_image->draw(x() + (w() - m_image->w()) / 2, y() + (h() - m_image->h()) / 2);
}
