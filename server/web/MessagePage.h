#pragma once

#include <string>
#include <string_view>

#include "web/SystemColors.h"

namespace quelvane {

class LanguageTexts;

// The full-window notice: a language text (used as it is, e.g. the NotAllowed or NotFound text)
// above a detail line (outside text, escaped here), such as the request path in local form.
std::string BuildMessagePage(std::string_view message, std::string_view detail,
                             const LanguageTexts& texts, const SystemPalette& palette,
                             std::string_view versionText);

}  // namespace quelvane
