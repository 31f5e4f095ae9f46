/*
 * Builds the picture answers of the web pages: system icons with an optional wait mark, the page
 * listing them, the re-coloured watermark, the named pictures of MakeImage and the site icon.
 * Built-in pictures are decoded from the program's own bytes by DecodeBuiltIn, adjusted as a
 * QImage (flattened on white, cropped, re-coloured) and encoded again as PNG by EncodePng before
 * they leave as a Picture. Watermark keeps its PNG ready under a mutex, so Build on one thread and
 * Png on request threads may overlap; MakeImage only reads it.
 */
#include "web/Pictures.h"

#include <QBuffer>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "TextRules.h"
#include "resources/BuiltInPictures.h"
#include "web/PageFragments.h"
#include "web/SystemIcons.h"

namespace quelvane {
namespace {

constexpr QRgb kPureRed = 0xFFFF0000;
constexpr QRgb kTransparentBlue = 0xD6DFF7;

// An empty byte string (no such built-in picture) gives a null image, which PngAnswer turns into
// no answer; otherwise Qt guesses the format from the bytes.
QImage DecodeBuiltIn(std::string_view name) {
  const std::string_view bytes = BuiltInPicture(name);
  if (bytes.empty()) return {};
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()));
}

// Whole text as a decimal integer, else 0.
int IconNumber(std::string_view text) {
  // A leading "+" is allowed, and any byte left over fails the whole text: "+12" gives 12, while
  // "12a" and "" give 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The mark's pixels replace the bitmap's in its bottom right corner, except pure red ones.
void LayWaitMark(QImage& bitmap, const QImage& mark) {
  // The mark is aligned to the bottom right corner; when it is larger than the bitmap, left or top
  // is negative and the contains test skips the pixels that would fall outside.
  const int left = bitmap.width() - mark.width(), top = bitmap.height() - mark.height();
  for (int y = 0; y < mark.height(); ++y) {
    for (int x = 0; x < mark.width(); ++x) {
      // The alpha byte is forced full so that the comparison and the written pixel ignore the
      // mark's own alpha; pixels equal to kPureRed keep the bitmap's pixel.
      const QRgb pixel = mark.pixel(x, y) | 0xFF000000;
      if (pixel != kPureRed && bitmap.rect().contains(left + x, top + y)) {
        bitmap.setPixel(left + x, top + y, pixel);
      }
    }
  }
}

std::optional<Picture> PngAnswer(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  return Picture{"image/png", EncodePng(image)};
}

QImage OnWhite(const QImage& picture) {
  // Any transparency of the picture is flattened onto white in an opaque RGB32 copy of the same
  // size.
  QImage bitmap(picture.size(), QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  QPainter painter(&bitmap);
  painter.drawImage(0, 0, picture);
  return bitmap;
}

// The picture on a 16 x 16 bitmap whose bottom-right colour becomes the transparent light blue.
QImage WithCornerTransparent(const QImage& picture) {
  // Only the top-left 16 x 16 pixels are kept; the colour found at (15, 15) is then replaced
  // everywhere, inside the picture too, by kTransparentBlue.
  QImage bitmap = OnWhite(picture).copy(0, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
  const QRgb corner = bitmap.pixel(15, 15);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (bitmap.pixel(x, y) == corner) bitmap.setPixel(x, y, kTransparentBlue);
    }
  }
  return bitmap;
}

// UnknownUser, like any value not listed here, gets "list10".
const char* IdentityPictureName(IdentityKind kind) {
  switch (kind) {
    case IdentityKind::NotLoggedIn:
      return "list19";
    case IdentityKind::LocalUser:
      return "list20";
    case IdentityKind::QuelvaneUser:
      return "list11";
    case IdentityKind::IdentifiedByIP:
      return "list18";
    case IdentityKind::IdentifiedBuddy:
      return "list12";
    case IdentityKind::UnknownUser:
      break;
  }
  return "list10";
}

bool IsStoredPicture(std::string_view name) {
  // Accepts "img0" to "img16" only: "img" alone is too short, a leading zero ("img07") and a sign
  // ("img-1") fail, and "img17" is out of range.
  if (name.size() < 4 || name.substr(0, 3) != "img") return false;
  const std::string_view digits = name.substr(3);
  if (digits.size() > 1 && digits.front() == '0') return false;
  int number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size() && number >= 0 &&
         number <= 16;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "#" + name read as RRGGBB: a missing pair counts as 0, a pair with another character fails.
std::optional<QRgb> ColourOfName(std::string_view name) {
  QRgb colour = 0;
  // Three pairs are read, a missing one counting as 0: "FF8000" gives 0xFF8000, "1" gives
  // 0x010000, and "12G4" fails on "G4".
  for (std::size_t start = 0; start < 6; start += 2) {
    const std::string_view pair = start < name.size() ? name.substr(start, 2) : std::string_view();
    if (!std::all_of(pair.begin(), pair.end(), IsHexDigit)) return std::nullopt;
    // strtol needs a terminated copy because a string_view carries no terminator.
    const int value = pair.empty() ? 0 : std::strtol(std::string(pair).c_str(), nullptr, 16);
    colour = colour << 8 | static_cast<QRgb>(value);
  }
  return colour;
}

}  // namespace

std::string EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer writes into `bytes`; a failed save, as for a null image, leaves the string empty.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

Picture SystemIconPicture(std::string_view rest, bool large, std::uint32_t background) {
  // For "5~w" the mark is asked for, and removing the last two characters leaves "5".
  const bool wait = rest.find("~w") != std::string_view::npos;
  if (wait) rest.remove_suffix(2);
  QImage bitmap = SystemIconBitmap(IconNumber(rest), large, background);
  // A missing mark decodes to a null image of size 0, so LayWaitMark lays nothing.
  if (wait) LayWaitMark(bitmap, DecodeBuiltIn(large ? "img3" : "img4"));
  return {"image/png", EncodePng(bitmap)};
}

std::string SystemIconListPage(const LanguageTexts& texts, const SystemPalette& palette,
                               std::string_view version) {
  std::string page(kPageStart);
  page += texts.Get("SystemImages");
  page += " (" + std::to_string(kSystemIconCount) + ")</title>\r\n";
  page += PageMeta(version);
  page += "<style type=\"text/css\">\r\n";
  page += "html,body {   height:100%;\r\n";
  page += "      width:100%;}\r\n";
  page += "td.text {   font-size:9pt;\r\n";
  page += "      line-height:13pt;\r\n";
  page += "      color:" + SystemColorHex(SystemColorRole::ButtonText, palette) + ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;}\r\n";
  page += "</STYLE>\r\n";
  page += "</head>\r\n";
  // kBodyStart is followed directly by the window colour and a closing quote, so its text ends
  // inside an attribute value.
  page += kBodyStart;
  page += SystemColorHex(SystemColorRole::Window, palette);
  page += "\" oncontextmenu=\"return false\">\r\n";
  page += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"5\">\r\n";
  page += "\t<colgroup>\r\n";
  page += "\t\t<col width=\"70\">\r\n";
  page += "\t\t<col width=\"40\">\r\n";
  page += "\t\t<col width=\"70\">\r\n";
  page += "\t</colgroup>\r\n";
  for (int i = 0; i < kSystemIconCount; ++i) {
    const std::string index = std::to_string(i);
    page += "\t<tr valign=\"middle\">\r\n";
    // Labels count from 1 while the links use the 0-based index: the row "Icon 1" shows
    // /~sysimage~0.
    page += "\t\t<td class=\"text\">Icon " + std::to_string(i + 1) + "</td>\r\n";
    page += "\t\t<td align=\"center\"><img src=\"/~sysimage~" + index;
    page += "\" border=\"0\" alt=\"\" width=\"16\" height=\"16\"></td>\r\n";
    page += "\t\t<td align=\"center\"><img src=\"/~sysimagelarge~" + index;
    page += "\" border=\"0\" alt=\"\" width=\"32\" height=\"32\"></td>\r\n";
    page += "\t</tr>\r\n";
  }
  page += "</table>\r\n";
  page += "</body>\r\n</html>";
  return page;
}

QImage BuildWatermark(std::uint32_t windowColour) {
  // As RGB32 each scan line is an array of QRgb, which the loop rewrites in place; a missing logo
  // stays null and encodes to an empty PNG.
  QImage image = DecodeBuiltIn("wm").convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return image;
  const QRgb backdrop = image.pixel(image.width() - 1, image.height() - 1);
  const auto channel = [](int pixel, int back, int window) {
    const int d = std::abs(pixel - back);
    // Pixel 200, backdrop 255, window 240: distance 55, and 55 + 240 = 295 passes 255, so the
    // channel becomes 240 - 55 = 185; the backdrop itself (distance 0) becomes the window colour.
    return d + window <= 255 ? d + window : std::abs(window - d);
  };
  const int wr = (windowColour >> 16) & 0xFF, wg = (windowColour >> 8) & 0xFF,
            wb = windowColour & 0xFF;
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      line[x] = qRgb(channel(qRed(p), qRed(backdrop), wr), channel(qGreen(p), qGreen(backdrop), wg),
                     channel(qBlue(p), qBlue(backdrop), wb));
    }
  }
  return image;
}

void Watermark::Build(std::uint32_t windowColour) {
  // Encoding runs before the lock is taken, so a request thread in Png waits only for the move.
  std::string png = EncodePng(BuildWatermark(windowColour));
  std::lock_guard lock(mutex_);
  png_ = std::move(png);
}

std::string Watermark::Png() const {
  std::lock_guard lock(mutex_);
  return png_;
}

std::optional<Picture> MakeImage(std::string_view name, IdentityKind kind,
                                 const Watermark& watermark, std::string* err) {
  std::optional<Picture> answer;
  // Names are tested in this order: "img1" gets its white-backed picture before the stored-picture
  // test, and the colour test comes last.
  if (name == "user") {
    answer = PngAnswer(WithCornerTransparent(DecodeBuiltIn(IdentityPictureName(kind))));
  } else if (name == "info") {
    answer = PngAnswer(WithCornerTransparent(DecodeBuiltIn("tool7")));
  } else if (name == "watermark") {
    // This branch always yields a Picture, even with empty bytes, so only the other branches reach
    // the second error.
    answer = Picture{"image/png", watermark.Png()};
  } else if (name == "img1") {
    answer = PngAnswer(OnWhite(DecodeBuiltIn("img1png")));
  } else if (IsStoredPicture(name)) {
    answer = PngAnswer(DecodeBuiltIn(name));
  } else if (const std::optional<QRgb> colour = ColourOfName(name)) {
    QImage square(5, 5, QImage::Format_RGB32);
    square.fill(QColor::fromRgb(*colour));
    answer = PngAnswer(square);
  } else {
    if (err) *err = "no picture is named \"" + std::string(name) + "\"";
    return std::nullopt;
  }
  if (!answer && err) *err = "the program carries no picture \"" + std::string(name) + "\"";
  return answer;
}

bool IsFaviconPath(std::string_view requestPath) {
  constexpr std::string_view kName = "/favicon.ico";
  // A case-insensitive suffix test: "/docs/FAVICON.ICO" matches, "/favicon.icon" does not.
  if (requestPath.size() < kName.size()) return false;
  return EqualsNoCase(requestPath.substr(requestPath.size() - kName.size()), kName);
}

Picture SiteIcon() {
  // The bytes of "img1" leave unchanged as an icon file, while MakeImage("img1") draws "img1png"
  // instead.
  return {"image/x-icon", std::string(BuiltInPicture("img1"))};
}

}  // namespace quelvane
