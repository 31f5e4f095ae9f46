/*
 * Builds and reads the token of "/~sysinfo~". DrawToken interleaves random digits with marker and
 * address, ScrambleText encodes the result with the key, and ReadServerToken reverses both steps
 * by unscrambling and then taking every second character after the leading digits. Both sides must
 * use the same key and marker.
 */
#include "web/ServerToken.h"

#include <cstdio>

#include "settings/Scrambler.h"

namespace quelvane {
namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string DrawToken(std::string_view text, std::mt19937& random) {
  std::uniform_int_distribution<int> prefix(0, 30999), digit(0, 8);
  char head[8];
  // A number from 0 to 30999 padded to five digits: 42 becomes "00042".
  std::snprintf(head, sizeof head, "%05d", prefix(random));
  std::string token = head;
  for (char c : text) {
    token += static_cast<char>('0' + digit(random));
    token += c;
  }
  return token;
}

// Every second character of `text` from position `first` (0-based) on, up to `end`.
std::string EverySecond(std::string_view text, std::size_t first, std::size_t end) {
  std::string kept;
  for (std::size_t i = first; i < end && i < text.size(); i += 2) kept += text[i];
  return kept;
}

}  // namespace

std::string BuildServerToken(std::string_view clientAddress, std::string_view marker,
                             std::string_view key, std::mt19937& random) {
  const std::string text = std::string(marker) + std::string(clientAddress);
  std::string scrambled;
  do {
    // Each retry draws new digits, so the scrambled text changes until neither end is a blank or
    // control byte.
    scrambled = ScrambleText(DrawToken(text, random), ScrambleDirection::Encode, key);
  } while (IsBlank(scrambled.front()) || IsBlank(scrambled.back()));
  return scrambled;
}

std::string BuildServerToken(std::string_view clientAddress, std::string_view marker,
                             std::string_view key) {
  // One generator per thread, so threads never share its state.
  thread_local std::mt19937 random{std::random_device{}()};
  return BuildServerToken(clientAddress, marker, key, random);
}

std::optional<std::string> ReadServerToken(std::string_view answer, std::string_view marker,
                                           std::string_view key) {
  while (!answer.empty() && IsBlank(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && IsBlank(answer.back())) answer.remove_suffix(1);
  const std::string token = ScrambleText(answer, ScrambleDirection::Decode, key);
  // After the five digits every second character is the text's: the marker (positions 7, 9, ...
  // 23 counted from 1 for the usual nine characters), then the address.
  const std::size_t markerEnd = 5 + 2 * marker.size();
  // With marker "ab": positions 0-4 hold the digits, 5 a random digit, 6 'a', 8 'b'; markerEnd is
  // 9, and the address is read from 10 on.
  if (token.size() < markerEnd || EverySecond(token, 6, markerEnd) != marker) return std::nullopt;
  return EverySecond(token, markerEnd + 1, token.size());
}

}  // namespace quelvane
