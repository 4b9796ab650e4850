// Writes the application icon as a PNG file for the desktop's icon theme, at build time.
// Usage: darvik-icon-png SIZE FILE

#include "res/Icon.h"
#include "res/PngWriter.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE FILE\n", argv[0]);
        return 2;
    }
    const char* sizeText = argv[1];
    const char* sizeEnd = sizeText + std::strlen(sizeText);
    int size = 0;
    const auto [stop, error] = std::from_chars(sizeText, sizeEnd, size);
    if (error != std::errc() || stop != sizeEnd || size < 1 || size > 1024) {
        std::fprintf(stderr, "%s: the size must be 1 to 1024 pixels, not \"%s\"\n", argv[0], sizeText);
        return 2;
    }
    try {
        darvik::png::WriteFile(argv[2], darvik::png::EncodeRgba(size, size, RenderAppIcon(size)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
