/*
 * Builds the not-found page from built-in language 1, a fixed palette and a fixed version, then
 * compares it byte for byte with a stored HTML file. With QUELVANE_UPDATE_GOLDEN set, the file is
 * first rewritten from the current output, so the comparison passes and the diff of the stored
 * file shows what changed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lang/LanguageTexts.h"
#include "support/TestSupport.h"
#include "web/MessagePage.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

TEST(MessagePage, GoldenNotFoundPage) {
  const LanguageTexts texts = LanguageTexts::BuiltIn(1);
  SystemPalette palette;
  palette.WindowText = 0x102030;
  palette.Window = 0xFAFBFC;
  palette.ButtonFace = 0xE0E1E2;
  palette.GrayText = 0x808081;
  // The detail line is the request path in local form, here with characters that need escaping.
  const std::string detail = LocalRequestPath("/srv/share/<R&D>/it's \"new\".txt");
  const std::string page =
      BuildMessagePage(texts.Get("NotFound"), detail, texts, palette, "1.5.1.0");

  const std::string path = std::string(QUELVANE_TEST_DATA) + "/golden/message_not_found.html";
  if (std::getenv("QUELVANE_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteFile(path, page);
  }
  EXPECT_EQ(test::ReadFile(path), page);
}

}  // namespace
}  // namespace quelvane
