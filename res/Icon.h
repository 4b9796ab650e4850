#pragma once
// The application icon: a blue tile with a green arrow down (received) and an orange arrow up
// (sent), rendered at each size it is shown in.

#include <vector>

// The icon as 32-bit RGBA pixels, `size` x `size`, rows top to bottom.
std::vector<unsigned char> RenderAppIcon(int size);
