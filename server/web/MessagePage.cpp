/*
 * Builds the full-window error notice as one HTML string. Shared fragments open the page, and a
 * style block sets the text, gray text, link and message-table rules in palette colours. Nested
 * tables then centre a fixed-size box that holds an image beside the message, with the detail
 * beneath it. Only the detail is escaped; the message goes in as given.
 */
#include "web/MessagePage.h"

#include <tuple>

#include "lang/LanguageTexts.h"
#include "web/HtmlEscape.h"
#include "web/PageFragments.h"

namespace quelvane {

namespace {

// The four 2-pixel borders of the message table, each in the window-text colour.
std::string MessageBorders(const std::string& color) {
  std::string css;
  // Each side adds width, colour and style lines. After the right side, which comes last, a "}"
  // closes the table.message rule that the caller opened, so this text must follow that rule
  // directly.
  for (const char* side : {"top", "bottom", "left", "right"}) {
    const std::string name = side;
    css += "      border-" + name + "-width:2px;\r\n";
    css += "      border-" + name + "-color:" + color + ";\r\n";
    css += "      border-" + name + "-style:solid;";
    css += name == "right" ? "}\r\n" : "\r\n";
  }
  return css;
}

}  // namespace

std::string BuildMessagePage(std::string_view message, std::string_view detail,
                             const LanguageTexts& texts, const SystemPalette& palette,
                             std::string_view versionText) {
  const std::string windowText = SystemColorHex(SystemColorRole::WindowText, palette);
  const std::string grayText = SystemColorHex(SystemColorRole::GrayText, palette);
  std::string page;
  page += kPageStart;
  page += texts.Get("Error");
  page += "</title>\r\n";
  page += PageMeta(versionText);
  page += "<style type=\"text/css\">\r\n";
  page += "html,body {   height:100%;\r\n      width:100%;}\r\n";
  // The three rules differ only in selector, colour and underline; td.gtext takes the gray text
  // colour for the detail row.
  for (const auto& [selector, color, decoration] :
       {std::tuple{"td.text", windowText, "none"}, std::tuple{"td.gtext", grayText, "none"},
        std::tuple{"a", windowText, "underline"}}) {
    page += std::string(selector) + " {   font-size:10pt;\r\n";
    page += "      line-height:15pt;\r\n";
    page += "      color:" + color + ";\r\n";
    page += "      font-family:Arial;\r\n";
    page += "      margin-left:0px;\r\n";
    page += std::string("      text-decoration:") + decoration + ";\r\n";
    page += "      font-weight:bold;}\r\n";
  }
  // This rule is left open; MessageBorders supplies its remaining lines and the closing brace.
  page += "table.message {   background-image:url(/~makeimage~watermark);\r\n";
  page += "      background-repeat:no-repeat;background-attachment:fixed;\r\n";
  page += "      background-position:bottom right;\r\n";
  page += MessageBorders(windowText);
  page += "</STYLE>\r\n";
  page += "</head>\r\n";
  // kBodyStart ends inside the bgcolor attribute, so the button face colour and then the closing
  // quote must come next.
  page += kBodyStart;
  page += SystemColorHex(SystemColorRole::ButtonFace, palette);
  page += "\" oncontextmenu=\"return false\">\r\n";
  // An outer table that fills the window centres the 570 by 200 pixel message box both ways.
  page += "<table border=0 cellspacing=0 cellpadding=0 style=\"width:100%;height:100%;\">\r\n";
  page += "\t<tr>\r\n";
  page += "\t\t<td align=\"center\" valign=\"middle\">\r\n";
  page += "\t\t\t<table border=0 cellspacing=0 cellpadding=10 align=center bgcolor=\"";
  page += SystemColorHex(SystemColorRole::Window, palette);
  page += "\" class=\"message\" style=\"width:570px;height:200px;\">\r\n";
  page += "\t\t\t\t<tr>\r\n";
  page += "\t\t\t\t\t<td>";
  // The inner table has two columns: 120 pixels for the 94-pixel-wide image and 450 pixels for the
  // message.
  page += "<table border=0 cellspacing=0 cellpadding=0 style=\"width:100%;height:100%;\">\r\n";
  page += "\t\t\t\t\t\t<colgroup>\r\n";
  page += "\t\t\t\t\t\t\t<col width=\"120\">\r\n";
  page += "\t\t\t\t\t\t\t<col width=\"450\">\r\n";
  page += "\t\t\t\t\t\t</colgroup>\r\n";
  page += "\t\t\t\t\t\t<tr>\r\n";
  page +=
      "\t\t\t\t\t\t\t<td><img src=\"/~makeimage~img11\" height=\"82\" width=\"94\" alt=\"\" "
      "border=\"0\"></td>\r\n";
  page += "\t\t\t\t\t\t\t<td class=\"text\">";
  page += message;
  page += "</td>\r\n";
  page += "\t\t\t\t\t\t</tr>\r\n";
  page += "\t\t\t\t\t</table></td>\r\n";
  page += "\t\t\t\t</tr>\r\n";
  page += "\t\t\t\t<tr>\r\n";
  // An empty row separates the message from the detail.
  page += "\t\t\t\t\t<td class=\"text\" colspan=\"2\">&nbsp;</td>\r\n";
  page += "\t\t\t\t</tr>\r\n";
  page += "\t\t\t\t<tr>\r\n";
  page += "\t\t\t\t\t<td class=\"gtext\" colspan=\"2\">";
  page += HtmlEscape(detail);
  page += "</td>\r\n";
  page += "\t\t\t\t</tr>\r\n";
  page += "\t\t\t</table>\r\n";
  page += "\t\t</td>\r\n";
  page += "\t</tr>\r\n";
  page += "</table>\r\n</body>\r\n</html>";
  return page;
}

}  // namespace quelvane
