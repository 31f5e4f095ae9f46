/*
 * Maps colour roles to the palette's 0xRRGGBB values and writes them as hex text for the pages.
 */
#include "web/SystemColors.h"

#include <cstdio>

namespace quelvane {

std::uint32_t SystemPalette::Get(SystemColorRole role) const {
  switch (role) {
    case SystemColorRole::WindowText:
      return WindowText;
    case SystemColorRole::Window:
      return Window;
    case SystemColorRole::ButtonFace:
      return ButtonFace;
    case SystemColorRole::ButtonText:
      return ButtonText;
    case SystemColorRole::GrayText:
      return GrayText;
  }
  return 0;
}

std::string ColorHex(std::uint32_t rgb) {
  char text[8];
  // Only the low 24 bits are written: 0x12345678 gives "#345678".
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFFu));
  return text;
}

std::string SystemColorHex(SystemColorRole role, const SystemPalette& palette) {
  return ColorHex(palette.Get(role));
}

}  // namespace quelvane
