#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace quelvane {

enum class SystemColorRole { WindowText, Window, ButtonFace, ButtonText, GrayText };

// The colours of the desktop's scheme that pages use, as 0xRRGGBB. The defaults are the ones used
// when no window runs; the window replaces them with its palette.
struct SystemPalette {
  std::uint32_t WindowText = 0x000000;
  std::uint32_t Window = 0xFFFFFF;
  std::uint32_t ButtonFace = 0xF0F0F0;
  std::uint32_t ButtonText = 0x000000;
  std::uint32_t GrayText = 0x6D6D6D;

  std::uint32_t Get(SystemColorRole role) const;
};

// "#" followed by six upper-case hexadecimal digits.
std::string ColorHex(std::uint32_t rgb);
std::string SystemColorHex(SystemColorRole role, const SystemPalette& palette);

// The palette in use, shared between the window's thread and request threads.
class PaletteStore {
 public:
  SystemPalette Current() const {
    std::lock_guard lock(mutex_);
    return palette_;
  }
  void Replace(const SystemPalette& palette) {
    std::lock_guard lock(mutex_);
    palette_ = palette;
  }

 private:
  mutable std::mutex mutex_;
  SystemPalette palette_;
};

}  // namespace quelvane
