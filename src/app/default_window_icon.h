// The icon the shell gives a window that has none of its own (the folder
// picker, for one): the first packaging icon, decoded when the program is built.
#pragma once

#include <cstddef>

namespace app {

inline constexpr int kDefaultWindowIconSide = 32;
inline constexpr std::size_t kDefaultWindowIconBytes = 32 * 32 * 4;

// 32 x 32 pixels, 8-bit RGBA, rows from the top, no padding.
extern const unsigned char kDefaultWindowIconRgba[kDefaultWindowIconBytes];

}  // namespace app
