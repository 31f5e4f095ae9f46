#include "settings/Scrambler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvane {
namespace {

// The counter each byte of an n-byte text is scrambled with, read off a text of zeros under a key
// of zeros: encoding gives -c, so the counter is 256 minus the byte.
std::vector<int> Counters(std::size_t n) {
  const std::string zeroKey(13, '\0');
  const std::string out = ScrambleText(std::string(n, '\0'), ScrambleDirection::Encode, zeroKey);
  std::vector<int> counters;
  for (unsigned char c : out) counters.push_back(256 - c);
  return counters;
}

TEST(ScrambleText, CounterRunsUpToTwoThirdsOfTheLength) {
  struct Case {
    std::size_t length;
    std::vector<int> counters;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {2, {1, 1}},
      {3, {1, 2, 1}},
      {4, {1, 2, 3, 1}},
      {6, {1, 2, 3, 4, 1, 2}},
      {7, {1, 2, 3, 4, 5, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Counters(c.length), c.counters) << c.length;
}

TEST(ScrambleText, KeyWrapsAfterThirteenBytes) {
  const std::string key = "ABCDEFGHIJKLM";
  // Decode of the counters alone shows the key: byte i decodes to c - K(i).
  const std::string text(30, '\0');
  const std::string plainCounters =
      ScrambleText(text, ScrambleDirection::Decode, std::string(13, '\0'));
  const std::string out = ScrambleText(text, ScrambleDirection::Decode, key);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int keyByte = static_cast<unsigned char>(plainCounters[i] - out[i]);
    EXPECT_EQ(keyByte, key[i % 13]) << i;
  }
}

TEST(ScrambleText, KnownValuesWrapAroundTheByteRange) {
  const std::string key =
      "\xFF"
      "BCDEFGHIJKLM";
  // Counters 1, 2, 1: 0xFF + 0xFF - 1 = 0x1FD -> 0xFD; 0x00 + 'B' - 2 = '@'; 0x05 + 'C' - 1 = 'G'.
  EXPECT_EQ(ScrambleText(std::string("\xFF\x00\x05", 3), ScrambleDirection::Encode, key), "\xFD@G");
  EXPECT_EQ(ScrambleText(std::string("\x00", 1), ScrambleDirection::Decode, key),
            std::string("\x02", 1));  // 0 - 255 + 1
}

TEST(ScrambleText, DecodeUndoesEncodeForEveryLength) {
  const std::string keys[] = {std::string(kDefaultScrambleKey),
                              std::string("\xFF\x00\x80zzzzzzzzzz", 13)};
  for (const std::string& key : keys) {
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string text;
      for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>((i * 37 + n) % 256));
      const std::string encoded = ScrambleText(text, ScrambleDirection::Encode, key);
      EXPECT_EQ(encoded.size(), n);
      EXPECT_EQ(ScrambleText(encoded, ScrambleDirection::Decode, key), text) << n;
    }
  }
}

TEST(ScrambleText, KeyOfAnotherLengthFallsBackToTheBuiltInKey) {
  const std::string text = "secret password";
  const std::string builtIn = ScrambleText(text, ScrambleDirection::Encode, kDefaultScrambleKey);
  EXPECT_NE(builtIn, text);
  EXPECT_EQ(ScrambleText(text, ScrambleDirection::Encode, ""), builtIn);
  EXPECT_EQ(ScrambleText(text, ScrambleDirection::Encode, "fourteen bytes"), builtIn);
  EXPECT_EQ(kDefaultScrambleKey.size(), 13u);
  EXPECT_EQ(kDefaultTokenMarker.size(), 9u);
}

}  // namespace
}  // namespace quelvane
