/*
 * Shifts each byte by a cycling key byte and a cycling counter, modulo 256, so Decode undoes
 * Encode for the same key and text length.
 */
#include "settings/Scrambler.h"

namespace quelvane {

std::string ScrambleText(std::string_view text, ScrambleDirection direction, std::string_view key) {
  if (key.size() != kScrambleKeyLength) key = kDefaultScrambleKey;
  std::string out(text);
  const std::size_t limit = (2 * text.size() + 1) / 3;  // 2n/3 rounded; never a tie
  std::size_t counter = 1;
  std::size_t keyPos = 0;
  for (char& byte : out) {
    const auto s = static_cast<unsigned>(static_cast<unsigned char>(byte));
    const auto k = static_cast<unsigned>(static_cast<unsigned char>(key[keyPos]));
    const auto c = static_cast<unsigned>(counter);
    const unsigned result = direction == ScrambleDirection::Encode ? s + k - c : s - k + c;
    byte = static_cast<char>(result & 0xFFu);
    // The counter's range depends on the text length: a 4-byte text has limit (8+1)/3 = 3, so the
    // counter runs 1, 2, 3, 1.
    if (++counter > limit) counter = 1;
    if (++keyPos == key.size()) keyPos = 0;
  }
  return out;
}

}  // namespace quelvane
