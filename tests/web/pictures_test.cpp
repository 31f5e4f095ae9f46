/*
 * Checks how built-in pictures, colour squares, system icons, the watermark, the site icon and the
 * server token are made, calling the library functions directly with no server running. Images are
 * decoded with Qt and their pixels are compared. The icon list page is checked as text. Token
 * tests either give a seeded random source so the layout is fixed, or call the version without one
 * so that two tokens can differ. The only state kept between calls is the static watermark inside
 * MakeImageOrFail.
 */
#include "web/Pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "resources/BuiltInPictures.h"
#include "settings/Scrambler.h"
#include "web/ServerToken.h"
#include "web/SystemIcons.h"

namespace quelvane {
namespace {

// The format defaults to PNG because MakeImage and SystemIconPicture return PNG bytes. An empty
// QImage comes back if decoding fails, and the size checks then report it.
QImage Decode(const std::string& bytes, const char* format = "PNG") {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()), format);
}

// One static default Watermark serves every call. On failure the error is recorded as a non-fatal
// failure and a null image is returned, so the caller's size assertion fails instead of reading
// pixels from nothing.
QImage MakeImageOrFail(std::string_view name, IdentityKind kind = IdentityKind::NotLoggedIn) {
  static const Watermark watermark;
  std::string err;
  const std::optional<Picture> picture = MakeImage(name, kind, watermark, &err);
  if (!picture) ADD_FAILURE() << name << ": " << err;
  if (!picture) return {};
  EXPECT_EQ(picture->ContentType, "image/png");
  return Decode(picture->Bytes);
}

TEST(MakeImage, ColourNamesGiveFiveByFiveSquares) {
  const struct {
    const char* name;
    QRgb colour;
  } cases[] = {
      {"657AD7", 0x657AD7}, {"FFFFFF", 0xFFFFFF},     {"abcdef", 0xABCDEF}, {"65", 0x650000},
      {"657A", 0x657A00},   {"657AD7FFFF", 0x657AD7}, {"", 0x000000},
  };
  for (const auto& c : cases) {
    const QImage square = MakeImageOrFail(c.name);
    ASSERT_EQ(square.size(), QSize(5, 5)) << c.name;
    // A corner, an inner point and the opposite corner show that the whole square is one colour.
    // Alpha is masked off before comparing.
    for (QPoint p : {QPoint(0, 0), QPoint(2, 3), QPoint(4, 4)}) {
      EXPECT_EQ(square.pixel(p) & 0xFFFFFF, c.colour) << c.name;
    }
  }
}

TEST(MakeImage, NamesThatAreNeitherPicturesNorColoursFail) {
  const Watermark watermark;
  // Each name fails for its own reason. "IMG5", "Img0" and "USER" show picture names are
  // case-sensitive, "img17" is past the last built-in picture, "zz" and "12345G" hold non-hex
  // digits, and a leading '#' is refused. Each failure must also leave an error text.
  for (const char* name : {"IMG5", "zz", "Img0", "img17", "USER", "12345G", "#657AD7"}) {
    std::string err;
    EXPECT_FALSE(MakeImage(name, IdentityKind::NotLoggedIn, watermark, &err)) << name;
    EXPECT_FALSE(err.empty()) << name;
  }
}

TEST(MakeImage, BuiltInPicturesHaveTheirSizes) {
  const struct {
    const char* name;
    QSize size;
  } cases[] = {
      {"img0", {172, 29}}, {"img1", {16, 16}},  {"img2", {140, 1}},  {"img3", {13, 22}},
      {"img4", {9, 14}},   {"img5", {16, 16}},  {"img6", {16, 16}},  {"img7", {16, 16}},
      {"img8", {16, 16}},  {"img9", {16, 16}},  {"img10", {16, 16}}, {"img11", {94, 82}},
      {"img12", {16, 16}}, {"img13", {16, 16}}, {"img14", {16, 16}}, {"img15", {16, 16}},
      {"img16", {16, 16}}, {"info", {16, 16}},  {"user", {16, 16}},  {"watermark", {148, 134}},
  };
  // These sizes are also the ones the server pages give their img tags, which the server file
  // tests compare against.
  for (const auto& c : cases) EXPECT_EQ(MakeImageOrFail(c.name).size(), c.size) << c.name;
}

TEST(MakeImage, UserPictureFollowsTheIdentityWithTransparentBackground) {
  std::set<std::string> seen;
  for (IdentityKind kind :
       {IdentityKind::UnknownUser, IdentityKind::NotLoggedIn, IdentityKind::LocalUser,
        IdentityKind::QuelvaneUser, IdentityKind::IdentifiedByIP, IdentityKind::IdentifiedBuddy}) {
    const QImage picture = MakeImageOrFail("user", kind);
    // The bottom-right pixel is fully transparent yet keeps the colour 0xD6DFF7, so a viewer that
    // ignores alpha still shows that backdrop.
    EXPECT_EQ(qAlpha(picture.pixel(15, 15)), 0);
    EXPECT_EQ(picture.pixel(15, 15) & 0xFFFFFF, 0xD6DFF7u);
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) opaque += qAlpha(picture.pixel(x, y)) == 255;
    }
    EXPECT_GT(opaque, 40) << "the figure itself stays opaque";
    // The raw pixel buffer stands for the whole picture. Six distinct buffers mean every identity
    // kind draws a different figure.
    seen.insert(
        std::string(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()));
  }
  EXPECT_EQ(seen.size(), 6u);
}

TEST(SystemIconPicture, WaitMarkCoversTheCornerExceptPureRed) {
  for (bool large : {false, true}) {
    const QImage plain = Decode(SystemIconPicture("3", large, 0xFFFFFF).Bytes);
    const QImage marked = Decode(SystemIconPicture("3~w", large, 0xFFFFFF).Bytes);
    // The large icon takes its mark from img3 (13x22) and the small one from img4 (9x14), matching
    // the built-in sizes checked above.
    const std::string_view markBytes = BuiltInPicture(large ? "img3" : "img4");
    const QImage mark = QImage::fromData(reinterpret_cast<const uchar*>(markBytes.data()),
                                         static_cast<int>(markBytes.size()));
    const int size = large ? 32 : 16;
    ASSERT_EQ(plain.size(), QSize(size, size));
    ASSERT_EQ(marked.size(), QSize(size, size));
    // The mark sits in the bottom-right corner. For the 32-pixel icon the origin is (32-13, 32-22)
    // = (19, 10), and for the 16-pixel one it is (7, 2).
    const QPoint origin(size - mark.width(), size - mark.height());
    int red = 0, shown = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const QPoint at(x, y), inMark = at - origin;
        // Outside the mark the plain icon shows. Inside it, a mark pixel that is pure red once
        // alpha is forced to opaque also lets the plain icon through, and any other mark pixel
        // replaces it.
        const QRgb expected = !mark.rect().contains(inMark) ? plain.pixel(at)
                              : (mark.pixel(inMark) | 0xFF000000) == 0xFFFF0000
                                  ? plain.pixel(at)
                                  : mark.pixel(inMark);
        // Counting both kinds of mark pixel proves that the red pass-through and the overlay
        // branch were each exercised.
        if (mark.rect().contains(inMark))
          ((mark.pixel(inMark) & 0xFFFFFF) == 0xFF0000 ? red : shown)++;
        // Alpha is forced to opaque on both sides, so only colour is compared.
        ASSERT_EQ(marked.pixel(at) | 0xFF000000, expected | 0xFF000000) << x << "," << y;
      }
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(shown, 0);
  }
}

TEST(SystemIconPicture, NumbersAndBackground) {
  const auto bytes = [](std::string_view rest, std::uint32_t bg = 0xFFFFFF) {
    return SystemIconPicture(rest, false, bg).Bytes;
  };
  // Text that is not a number reads as icon 0, a leading '+' is allowed, and a number too large to
  // hold also falls back to 0.
  EXPECT_EQ(bytes("abc"), bytes("0"));
  EXPECT_EQ(bytes("2"), bytes("+2"));
  EXPECT_EQ(bytes("99999999999999"), bytes("0"));
  EXPECT_NE(bytes("2"), bytes("3"));
  // Icons run from 0 to 15, so -1 and 16 give a picture filled only with the background colour.
  for (const char* empty : {"-1", "16"}) {
    const QImage bare = Decode(bytes(empty, 0x203040));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) ASSERT_EQ(bare.pixel(x, y) & 0xFFFFFF, 0x203040u) << empty;
    }
  }
  // A drive leaves its top row transparent, so it shows the window colour there.
  EXPECT_EQ(Decode(bytes("3", 0x202020)).pixel(0, 0) & 0xFFFFFF, 0x202020u);
  // The large icon has the same transparent top row as the small one.
  EXPECT_EQ(Decode(SystemIconPicture("3", true, 0x202020).Bytes).pixel(0, 0) & 0xFFFFFF, 0x202020u);
}

TEST(SystemIconIndex, FoldersDrivesAndFileTypes) {
  // The top level and "/proc" both give the drive icon, while "/usr/" gives the folder icon.
  EXPECT_EQ(SystemIconIndex("/", true), static_cast<int>(SystemIcon::Drive));
  EXPECT_EQ(SystemIconIndex("/proc", true), static_cast<int>(SystemIcon::Drive));
  EXPECT_EQ(SystemIconIndex("/usr/", true), static_cast<int>(SystemIcon::Folder));
  EXPECT_EQ(TopLevelIconIndex(), static_cast<int>(SystemIcon::Computer));
  const struct {
    const char* path;
    SystemIcon icon;
  } files[] = {
      {"/x/a.txt", SystemIcon::TextFile},           {"/x/a.png", SystemIcon::ImageFile},
      {"/x/a.JPG", SystemIcon::ImageFile},          {"/x/a.mp3", SystemIcon::AudioFile},
      {"/x/a.mp4", SystemIcon::VideoFile},          {"/x/a.zip", SystemIcon::ArchiveFile},
      {"/x/a.odt", SystemIcon::Document},           {"/x/a.ods", SystemIcon::Spreadsheet},
      {"/x/a.html", SystemIcon::WebPage},           {"/x/a.sh", SystemIcon::Script},
      {"/x/no-such-type", SystemIcon::GenericFile}, {"/bin/sh", SystemIcon::Program},
  };
  // File types go by extension with letter case ignored (".JPG"). A name with no known type gives
  // the generic file icon, but "/bin/sh" gives the program icon.
  for (const auto& f : files) {
    EXPECT_EQ(SystemIconIndex(f.path, false), static_cast<int>(f.icon)) << f.path;
  }
}

TEST(Watermark, BackdropTakesTheWindowColour) {
  for (std::uint32_t window : {0xFFFFFFu, 0x202428u, 0xD6DFF7u}) {
    // 148x134 is the same size as the built-in "watermark" picture. Both opposite corners must
    // carry the window colour.
    const QImage built = BuildWatermark(window);
    ASSERT_EQ(built.size(), QSize(148, 134));
    EXPECT_EQ(built.pixel(147, 133) & 0xFFFFFF, window);
    EXPECT_EQ(built.pixel(0, 0) & 0xFFFFFF, window);
    Watermark shared(window);
    // The PNG of a Watermark object must carry the same backdrop as BuildWatermark.
    EXPECT_EQ(Decode(shared.Png()).pixel(147, 133) & 0xFFFFFF, window);
  }
}

TEST(SiteIcon, FaviconPathsAndIconFile) {
  // Only the last path part counts, it must follow a slash, and its letter case is ignored. A bare
  // name, a longer extension or a trailing slash is refused.
  for (const char* yes : {"/favicon.ico", "/srv/Docs/FAVICON.ICO", "//Favicon.Ico"}) {
    EXPECT_TRUE(IsFaviconPath(yes)) << yes;
  }
  for (const char* no : {"favicon.ico", "/favicon.icon", "/xfavicon.ico/", "/"}) {
    EXPECT_FALSE(IsFaviconPath(no)) << no;
  }
  const Picture icon = SiteIcon();
  EXPECT_EQ(icon.ContentType, "image/x-icon");
  // 22 bytes cover the six-byte ICO header and one sixteen-byte directory entry. Bytes 6 and 7 are
  // that entry's width and height.
  ASSERT_GE(icon.Bytes.size(), 22u);
  EXPECT_EQ(icon.Bytes.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(icon.Bytes[6], 16);
  EXPECT_EQ(icon.Bytes[7], 16);
}

TEST(SystemIconListPage, ListsEveryIconSmallAndLarge) {
  // The page is built in built-in language 1 with a default palette. It lists icons 0 to 15 as
  // "Icon 1" to "Icon 16", each shown small and large, and no ~sysimage~16 link appears.
  const std::string page =
      SystemIconListPage(LanguageTexts::BuiltIn(1), SystemPalette{}, "1.5.1.0");
  EXPECT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC", 0), 0u);
  EXPECT_NE(page.find(" (16)</title>\r\n"), std::string::npos);
  EXPECT_NE(page.find("charset=utf-8"), std::string::npos);
  EXPECT_NE(page.find("\t\t<td class=\"text\">Icon 16</td>\r\n"
                      "\t\t<td align=\"center\"><img src=\"/~sysimage~15\" border=\"0\" alt=\"\" "
                      "width=\"16\" height=\"16\"></td>\r\n"
                      "\t\t<td align=\"center\"><img src=\"/~sysimagelarge~15\" border=\"0\" "
                      "alt=\"\" width=\"32\" height=\"32\"></td>\r\n"),
            std::string::npos);
  EXPECT_EQ(page.find("~sysimage~16\""), std::string::npos);
  EXPECT_TRUE(page.ends_with("\t</tr>\r\n</table>\r\n</body>\r\n</html>"));
}

TEST(ServerToken, TwoTokensDifferAndBothReadBack) {
  const std::string first =
      BuildServerToken("192.168.7.21", kDefaultTokenMarker, kDefaultScrambleKey);
  const std::string second =
      BuildServerToken("192.168.7.21", kDefaultTokenMarker, kDefaultScrambleKey);
  // Without a random source each build draws fresh randomness, so two tokens for the same address
  // differ and still both decode.
  EXPECT_NE(first, second);
  for (const std::string& token : {first, second}) {
    EXPECT_EQ(ReadServerToken(token, kDefaultTokenMarker, kDefaultScrambleKey), "192.168.7.21");
  }
}

TEST(ServerToken, LayoutBeforeScrambling) {
  // A fixed seed makes the token repeatable, so its layout can be checked once the scrambling is
  // undone.
  std::mt19937 random(7);
  const std::string token =
      ScrambleText(BuildServerToken("10.0.0.1", "ABCDEFGHI", kDefaultScrambleKey, random),
                   ScrambleDirection::Decode, kDefaultScrambleKey);
  ASSERT_EQ(token.size(), 5u + 2 * (9 + 8));
  EXPECT_LE(std::stoi(token.substr(0, 5)), 30999);
  std::string text;
  for (std::size_t i = 5; i < token.size(); i += 2) {
    EXPECT_TRUE(token[i] >= '0' && token[i] <= '8') << i;
    text += token[i + 1];
  }
  EXPECT_EQ(text, "ABCDEFGHI10.0.0.1");
}

TEST(ServerToken, SurvivesTrimmingOfTheAnswer) {
  std::mt19937 random(1);
  for (int i = 0; i < 2000; ++i) {
    const std::string token =
        BuildServerToken("127.0.0.1", kDefaultTokenMarker, kDefaultScrambleKey, random);
    // Neither end of the token may be a space or control character, or trimming the answer would
    // cut into it. 2000 seeded tokens cover many random draws.
    ASSERT_GT(static_cast<unsigned char>(token.front()), ' ');
    ASSERT_GT(static_cast<unsigned char>(token.back()), ' ');
    ASSERT_EQ(ReadServerToken(" \r\n" + token + "\r\n ", kDefaultTokenMarker, kDefaultScrambleKey),
              "127.0.0.1");
  }
}

TEST(ServerToken, ForeignAnswersCarryNoAddress) {
  const std::string token = BuildServerToken("10.1.2.3", kDefaultTokenMarker, kDefaultScrambleKey);
  const struct {
    std::string answer, marker, key;
  } cases[] = {
      {token, "OTHERMARK", std::string(kDefaultScrambleKey)},
      {token, std::string(kDefaultTokenMarker), "abcdefghijklm"},
      {"<html><body>It works!</body></html>", std::string(kDefaultTokenMarker),
       std::string(kDefaultScrambleKey)},
      {"", std::string(kDefaultTokenMarker), std::string(kDefaultScrambleKey)},
      {token.substr(0, 20), std::string(kDefaultTokenMarker), std::string(kDefaultScrambleKey)},
  };
  for (const auto& c : cases) {
    // A different marker, a different key, an ordinary web page, an empty answer and a token cut
    // to 20 characters must each give no address rather than a wrong one.
    EXPECT_EQ(ReadServerToken(c.answer, c.marker, c.key), std::nullopt) << c.answer;
  }
}

}  // namespace
}  // namespace quelvane
