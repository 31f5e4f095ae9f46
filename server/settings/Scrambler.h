#pragma once

#include <string>
#include <string_view>

namespace quelvane {

enum class ScrambleDirection { Encode, Decode };

// Built-in defaults of the settings [Server] "ScrambleKey" and "TokenMarker". Servers that are to
// recognise each other as buddies must share both.
inline constexpr std::string_view kDefaultScrambleKey = "Qv7#pLz2!mRk9";
inline constexpr std::string_view kDefaultTokenMarker = "QUELVANE:";
inline constexpr std::size_t kScrambleKeyLength = 13;
inline constexpr std::size_t kTokenMarkerLength = 9;

// Adds (Encode) or subtracts (Decode) the key and a running counter byte by byte, modulo 256; the
// result has the length of text and Decode undoes Encode. The counter runs 1..L, where L is 2n/3
// rounded for a text of n bytes. A key that is not 13 bytes long is replaced by the built-in one.
std::string ScrambleText(std::string_view text, ScrambleDirection direction, std::string_view key);

}  // namespace quelvane
