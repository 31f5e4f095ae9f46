/*
 * Checks the insert-file and about dialog pages and the system icon list page. The insert and
 * about pages are compared with committed golden pages in two languages, and the insert page is
 * also checked for escaping of outside text and for how its folder is chosen from the request path
 * or a parameter. HtmlUmlautText is checked on its own. Every picture a page references must
 * decode as a PNG of exactly the size its img tag states. Setting QUELVANE_UPDATE_GOLDEN rewrites
 * the golden pages from the current output.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <regex>

#include "support/TestSupport.h"
#include "web/DialogPages.h"
#include "web/Pictures.h"

namespace quelvane {
namespace {

// Built once and kept for the whole run, so the returned reference stays valid.
const LanguageTexts& English() {
  static const LanguageTexts texts = LanguageTexts::BuiltIn(1);
  return texts;
}

const LanguageTexts& German() {
  static const LanguageTexts texts = LanguageTexts::BuiltIn(49);
  return texts;
}

// Compares with a committed page; QUELVANE_UPDATE_GOLDEN=1 writes the page instead.
void ExpectGolden(const std::string& page, const std::string& name) {
  const std::string path = std::string(QUELVANE_TEST_DATA) + "/golden/" + name;
  // When the variable is set the file is written first, so the comparison below then passes by
  // construction. The golden folder must already exist.
  if (std::getenv("QUELVANE_UPDATE_GOLDEN")) test::WriteFile(path, page);
  EXPECT_EQ(page, test::ReadFile(path)) << name;
}

// All other arguments are fixed, so a golden page changes only when the page code or the folder
// changes.
std::string InsertPage(std::string_view folder, const LanguageTexts& texts = English()) {
  return InsertDialogPage(folder, 2, texts, SystemPalette{}, "pc-01", "1.5.1.0");
}

TEST(InsertDialogPage, MatchesTheCommittedPage) {
  ExpectGolden(InsertPage("/srv/Shared/My Docs/"), "dialog_insert.html");
  ExpectGolden(InsertPage("/srv/Shared/My Docs/", German()), "dialog_insert_de.html");
}

TEST(InsertDialogPage, OutsideTextIsEscapedForItsPlace) {
  const std::string page =
      InsertDialogPage("/srv/a&b <\"x\">/", 2, English(), SystemPalette{}, "h<1>", "1.5.1.0");
  // Each place gets its own escaping. The shown folder name uses HTML entities, and the hidden
  // PATH value is form-coded with its slashes kept ("&" as %26, space as "+", "<" as %3C, '"' as
  // %22).
  EXPECT_NE(page.find("&nbsp;a&amp;b &lt;&quot;x&quot;&gt;</nobr>"), std::string::npos);
  EXPECT_NE(page.find("NAME=\"PATH\" VALUE=\"/srv/a%26b+%3C%22x%22%3E/\">"), std::string::npos);
  // The computer name is HTML-escaped both in the field value and in the title.
  EXPECT_NE(page.find("NAME=\"COMP\" VALUE=\"h&lt;1&gt;\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Insert file (h&lt;1&gt;)</title>"), std::string::npos);
}

// The path after /~insert~ wins over the parameter, which is used only when the path gives
// nothing. The name is the last component, with a final slash ignored; "/" names itself and an
// empty folder gives an empty name.
TEST(InsertDialogPage, FolderAndName) {
  const struct {
    const char *requestPath, *parameter, *folder, *name;
  } cases[] = {
      {"/~insert~/srv/Shared/My Docs/", "", "/srv/Shared/My Docs/", "My Docs"},
      {"/~insert~/srv/Shared/My Docs", "/other/", "/srv/Shared/My Docs", "My Docs"},
      {"/~insert~", "/srv/from param/", "/srv/from param/", "from param"},
      {"/~insert~/", "", "/", "/"},
      {"/~insert~", "", "", ""},
  };
  for (const auto& c : cases) {
    const std::string folder = InsertDialogFolder(c.requestPath, c.parameter);
    EXPECT_EQ(folder, c.folder) << c.requestPath;
    EXPECT_EQ(InsertDialogFolderName(folder), c.name) << c.requestPath;
  }
  // An empty folder still yields a page, with an empty PATH value and an empty label.
  const std::string empty = InsertPage("");
  EXPECT_NE(empty.find("NAME=\"PATH\" VALUE=\"\">"), std::string::npos);
  EXPECT_NE(empty.find("&nbsp;</nobr>"), std::string::npos);
}

TEST(AboutPage, MatchesTheCommittedPage) {
  // Surrounding spaces and the trailing parenthesised part are removed: " HTTP-Quelvane (pc-01) "
  // gives "HTTP-Quelvane".
  const std::string title = ProgramTitle(" HTTP-Quelvane (pc-01) ");
  EXPECT_EQ(title, "HTTP-Quelvane");
  ExpectGolden(AboutPage(title, 14, English(), SystemPalette{}, "1.5.1.0"), "dialog_about.html");
  ExpectGolden(AboutPage(title, 14, German(), SystemPalette{}, "1.5.1.0"), "dialog_about_de.html");
}

// Every "&" is removed on its own, so "a && b" keeps only its two spaces. The letters in the
// second and third cases become named entities, while letters outside that set, as in the fifth
// case, pass through as their original bytes.
TEST(HtmlUmlautText, DropsAmpersandsAndWritesGermanLetters) {
  const struct {
    const char *text, *expected;
  } cases[] = {
      {"&OK", "OK"},
      {"Haftung f\xC3\xBCr Sch\xC3\xA4"
       "den",
       "Haftung f&uuml;r Sch&auml;den"},
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xB6\xC3\x9F", "&Auml;&Ouml;&Uuml;&ouml;&szlig;"},
      {"a && b", "a  b"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlUmlautText(c.text), c.expected) << c.text;
}

// Every picture a page shows is served as a PNG of the size the page gives it.
void ExpectPicturesServed(const std::string& page) {
  // Captures the picture kind, its name and the stated width and height. A leading slash is
  // optional, and the width and height must follow src in that order within the same tag.
  static const std::regex kImage(
      R"re(<img src="/?~(makeimage|sysimage|sysimagelarge)~([^"]*)"[^>]*width="(\d+)" height="(\d+)")re");
  const Watermark watermark;
  int count = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), kImage), end; it != end; ++it, ++count) {
    const std::string kind = (*it)[1], name = (*it)[2];
    std::string bytes;
    if (kind == "makeimage") {
      std::string err;
      // A makeimage name is rendered with a default watermark; a null result fails the test with
      // the error text.
      const auto picture = MakeImage(name, IdentityKind::QuelvaneUser, watermark, &err);
      ASSERT_TRUE(picture) << name << ": " << err;
      bytes = picture->Bytes;
    } else {
      bytes = SystemIconPicture(name, kind == "sysimagelarge", 0xFFFFFF).Bytes;
    }
    // A failed decode gives a null image, whose size cannot match the stated one, so bytes that
    // are not a PNG also fail.
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                          static_cast<int>(bytes.size()), "PNG");
    EXPECT_EQ(image.size(), QSize(std::stoi((*it)[3]), std::stoi((*it)[4]))) << (*it)[0];
  }
  // At least one match is required, so a page whose img tags stop matching the pattern cannot pass
  // by checking nothing.
  EXPECT_GT(count, 0);
}

TEST(DialogPages, EveryPictureTheyShowIsServed) {
  ExpectPicturesServed(InsertPage("/srv/Shared/"));
  ExpectPicturesServed(AboutPage("HTTP-Quelvane", 14, English(), SystemPalette{}, "1.5.1.0"));
  ExpectPicturesServed(SystemIconListPage(English(), SystemPalette{}, "1.5.1.0"));
  // The "2~w" icon is requested directly in its large form and must come out 32 by 32.
  const Picture wait = SystemIconPicture("2~w", true, 0xFFFFFF);
  EXPECT_EQ(QImage::fromData(reinterpret_cast<const uchar*>(wait.Bytes.data()),
                             static_cast<int>(wait.Bytes.size()), "PNG")
                .size(),
            QSize(32, 32));
}

}  // namespace
}  // namespace quelvane
