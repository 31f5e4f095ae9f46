#pragma once

#include <QImage>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lang/LanguageTexts.h"
#include "web/ClientIdentity.h"
#include "web/SystemColors.h"

namespace quelvane {

// A picture answer: its content type and the encoded bytes.
struct Picture {
  std::string ContentType;
  std::string Bytes;
};

std::string EncodePng(const QImage& image);

// A system icon for the rest of "/~sysimage~" (small) or "/~sysimagelarge~" (large): a decimal
// number, anything else counting as 0, with "~w" asking for the wait mark in the bottom right
// corner. The icon stands on `background` (0xRRGGBB), the window colour.
Picture SystemIconPicture(std::string_view rest, bool large, std::uint32_t background);

// The page that shows every icon of the system list, small and large.
std::string SystemIconListPage(const LanguageTexts& texts, const SystemPalette& palette,
                               std::string_view version);

// The watermark: the built-in logo with its backdrop turned into the window colour. Rebuilt on
// the window's thread when the colours change and copied by request threads, under one lock.
class Watermark {
 public:
  explicit Watermark(std::uint32_t windowColour = 0xFFFFFF) { Build(windowColour); }

  void Build(std::uint32_t windowColour);
  std::string Png() const;

 private:
  mutable std::mutex mutex_;
  std::string png_;
};

// The logo re-coloured for `windowColour`: each channel's distance from the backdrop colour (the
// bottom-right pixel) is added to the window colour, or taken from it where the sum passes 255.
QImage BuildWatermark(std::uint32_t windowColour);

// The picture named after "/~makeimage~": "user" (the picture of `kind`), "info", "watermark",
// "img0" to "img16", or a six-digit hexadecimal colour as a 5 x 5 square. Names are compared
// exactly; any other name is an error.
std::optional<Picture> MakeImage(std::string_view name, IdentityKind kind,
                                 const Watermark& watermark, std::string* err);

// Whether a request path asks for the site icon: it ends with "/favicon.ico" in any letter case.
bool IsFaviconPath(std::string_view requestPath);

// The site icon as the program carries it, an icon file.
Picture SiteIcon();

}  // namespace quelvane
