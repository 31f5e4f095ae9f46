/*
 * Turns a folder request into the HTML page of the web file browser. SettleFolder first reduces
 * the request to an action, a mode, a listed folder (or a file flag) and a rename target, applying
 * the identity's rights and roots. FolderPageFor then collects the parent, the sorted entries and
 * the icons, and the caller fills in the machine, palette, texts and message. BuildFolderPage
 * writes the page as one string in document order: head with style sheet and script, a tool column
 * of boxes, then one row per entry. The shutdown flag is checked between entry rows.
 */
#include "web/FolderPage.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <initializer_list>
#include <numeric>

#include "TextRules.h"
#include "lang/LanguageTexts.h"
#include "web/HtmlEscape.h"
#include "web/PageFragments.h"
#include "web/Paths.h"

namespace quelvane {

namespace {

// ---- Settling ---------------------------------------------------------------------------------

// The folder that held the entry named by `path`: the last character goes, then everything back
// to the previous "/".
std::string ContainingFolder(std::string path) {
  // Removing the last character first makes a folder path climb to its parent. "/a/b/" becomes
  // "/a/", "/a/b.txt" becomes "/a/", and "" stays empty.
  if (!path.empty()) path.pop_back();
  while (!path.empty() && path.back() != '/') path.pop_back();
  return path;
}

// Splits an entry's path into its folder (ending with "/", or empty) and its name.
void SplitEntryPath(std::string& folder, std::string& name) {
  // The trailing slash goes first so that a folder path yields the folder's own name. For example,
  // "/a/b/" gives folder "/a/" and name "b". Without any slash, the whole string becomes the name
  // and the folder is left empty. Any text already in `name` stays after the extracted part.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  name = folder.substr(start) + name;
  folder.resize(start);
}

// Only the three known modes have a text. Any other mode gives an empty string: ModeCaption then
// shows the error caption, and the entry links get an empty hover text.
std::string ModeText(std::string_view mode, const LanguageTexts& texts) {
  if (mode == "read") return texts.Get("Read");
  if (mode == "rename") return texts.Get("Rename");
  if (mode == "delete") return texts.Get("Delete");
  return {};
}

// ---- Page pieces ------------------------------------------------------------------------------

// The status-bar handlers that end the opening tag of every tool link.
constexpr std::string_view kHover =
    " onMouseover=\"window.status='';return true;\" "
    "onMouseout=\"window.status='';return true;\">";
// A one-pixel white column. BoxOpening puts it on the left of each box body and BoxBodyEnd puts it
// on the right.
constexpr std::string_view kWhitePixelCell =
    "<td class=\"modes3\" width=\"1\"><img src=\"/~makeimage~FFFFFF\" border=\"0\" alt=\"\" "
    "width=\"1\" height=\"1\"></td>\r\n";
// The two spacer rows differ only in how they set the height. S1 closes the navigation and mode
// boxes; S2 closes the information and access boxes.
constexpr std::string_view kSpacerS1 =
    "<td class=\"modes3\" colspan=\"3\" height=\"1\"><img src=\"/~makeimage~FFFFFF\" border=\"0\" "
    "alt=\"\" width=\"1\" height=\"1\"></td>\r\n";
constexpr std::string_view kSpacerS2 =
    "<td class=\"modes3\" colspan=\"3\" style=\"height:1px;\"><img src=\"/~makeimage~FFFFFF\" "
    "border=\"0\" alt=\"\" width=\"1\" height=\"1\"></td>\r\n";

// Keeps the declarations in order, with a line break and indentation between them. For example,
// ("a", {"x;", "y;"}) gives "a {   x;\r\n      y;}\r\n".
std::string CssRule(std::string_view selector, std::initializer_list<std::string> declarations) {
  std::string rule = std::string(selector) + " {   ";
  bool first = true;
  for (const std::string& declaration : declarations) {
    if (!first) rule += "\r\n      ";
    rule += declaration;
    first = false;
  }
  return rule + "}\r\n";
}

// Text and background colours of the heading, rename field, file links and tool column follow the
// system palette. The box colours are fixed.
std::string StyleSheet(const SystemPalette& palette) {
  const std::string wt = SystemColorHex(SystemColorRole::WindowText, palette);
  const std::string w = SystemColorHex(SystemColorRole::Window, palette);
  const std::string font = "font-family:Arial;";
  const std::string margin = "margin-left:0px;";
  const std::string plain = "text-decoration:none;";
  const std::string size = "font-size:9pt;";
  const std::string line = "line-height:13pt;";
  const std::string blue = "color:#054CB8;";
  const std::string bold = "font-weight: bold;";
  std::string css;
  css += CssRule("html,body", {"height:100%;", "width:100%;"});
  css += CssRule("td.curr", {"font-size:18pt;", "line-height:26pt;", "color:" + wt + ";", font,
                             margin, plain, "font-weight:bold;", "background-color:" + w + ";",
                             "border:2px " + wt + " solid;"});
  css += CssRule("input.rename", {size, line, "color:" + wt + ";", font, margin, plain,
                                  "background-color: " + w + ";", "border: 0px;", "width:300px;"});
  css += CssRule("a.file", {size, line, "color:" + wt + ";", font, margin, plain});
  css += CssRule("td.tools", {size, line, "color:" + wt + ";", font, margin, plain,
                              "background-color: #657AD7;"});
  css += CssRule("td.capt", {size, line, "color:#FFFFFF;", bold, font, margin, plain,
                             "background-color: #054CB8;"});
  css +=
      CssRule("td.modes0", {size, line, blue, font, margin, plain, "background-color: #EFF3FF;"});
  css += CssRule("td.modes", {size, line, blue, font, margin, plain, "background-color: #D6DFF7;"});
  css += CssRule("a.modes", {size, line, blue, font, margin, plain});
  // The caption picture and the white background share one line.
  css += CssRule("td.capt2", {size, line, blue, bold, font, margin, plain,
                              "background-image:url(/~makeimage~img0);      "
                              "background-color: #FFFFFF;"});
  css += CssRule("td.capt2a",
                 {size, line, blue, bold, font, margin, plain, "background-color: #D6DFF7;"});
  css += CssRule("td.modes2,a.modes2",
                 {size, line, "color:#000000;", font, margin, plain, "background-color: #D6DFF7;"});
  css += CssRule("td.modes3", {"background-color: #FFFFFF;"});
  css += CssRule("a", {size, line, "color:#000000;", font, margin, plain});
  css += CssRule("a.modes:hover,a.modes2:hover", {"text-decoration:underline;"});
  return css;
}

// The folder link feeds the insert and about pop-ups. ConfirmText goes between the double quotes
// of MyConf's message as it stands.
std::string Script(const FolderPageInputs& in) {
  const std::string folderLink = UrlEncodePath(in.Folder);
  std::string js;
  js += "var MyDone=true;\r\n";
  js += "var InsertDlg;\r\n";
  js += "var InfoDlg;\r\n";
  js += "var MyEdit;\r\n";
  js += "function MyConf(file) {\r\n";
  js += "\tvar Msg = \"" + in.ConfirmText + "\";\r\n";
  // Only the first "%1" is replaced with the file name. The second substr skips the two-character
  // marker and keeps the rest.
  js += "\tif(Msg.indexOf(\"%1\")>-1) {\r\n";
  js +=
      "\t\tMsg = Msg.substr(0,Msg.indexOf(\"%1\"))+file+Msg.substr(Msg.indexOf(\"%1\")+2,"
      "Msg.length);}\r\n";
  js += "\treturn confirm(Msg);}\r\n";
  js += "function MyLoad(EMsg) {\r\n";
  js += "\tif(MyEdit) {MyEdit.focus();MyEdit.select();}\r\n";
  js += "\tif(EMsg!=\"\"){alert(EMsg);}}\r\n";
  js += "function MyOpen() {\r\n";
  js += "\tvar aLeft=(screen.availWidth/2)-200;\r\n";
  js += "\tvar aTop=(screen.availHeight/2)-100;\r\n";
  // A second call only brings the existing dialog to the front instead of opening another window.
  js += "\tif(InsertDlg){InsertDlg.focus();}else{\r\n";
  js += "\t\tInsertDlg = window.open('/~insert~" + folderLink +
        "','INSERT','scrollbars=no,resizable=no,width=400,height=150,left='+String(aLeft)+',top='+"
        "String(aTop));InsertDlg.focus();}}\r\n";
  js += "function MyInfo() {\r\n";
  js += "\tvar aLeft=(screen.availWidth/2)-170;\r\n";
  js += "\tvar aTop=(screen.availHeight/2)-117;\r\n";
  js += "\tif(InfoDlg){InfoDlg.focus();}else{\r\n";
  js += "\t\tInfoDlg = window.open('/~about~" + folderLink +
        "','INFO','scrollbars=no,resizable=no,width=340,height=336,left='+String(aLeft)+',top='+"
        "String(aTop));InfoDlg.focus();}}\r\n";
  // Runs on unload. The about dialog is always closed, but the insert dialog only while MyDone is
  // false.
  js += "function MyClose() {\r\n";
  js += "\tif(InsertDlg) {\r\n";
  js += "\t\tif(MyDone==false){InsertDlg.close();}}\r\n";
  js += "\tif(InfoDlg) {InfoDlg.close();}}\r\n";
  return js;
}

// Blue is used for the navigation and mode boxes, Light for information, and LightAccess for
// access. LightAccess differs from Light only in the class of the body cell.
enum class Frame { Blue, Light, LightAccess };

// The opening of a tool box: the rounded caption strip, the caption, and the start of the body.
std::string BoxOpening(Frame frame, std::string_view caption) {
  const bool blue = frame == Frame::Blue;
  // A blue frame uses "capt" on every edge. A light frame uses "capt2" on the left and middle and
  // "capt2a" on the right.
  const std::string edge = blue ? "capt" : "capt2";
  const std::string edgeRight = blue ? "capt" : "capt2a";
  const std::string middle =
      blue
          ? "\t\t\t\t<td class=\"capt\" width=\"146\"><img src=\"/~makeimage~054CB8\" border=\"0\" "
            "alt=\"\" width=\"2\" height=\"1\"></td>\r\n"
          : "\t\t\t\t<td class=\"capt2\" width=\"146\"><img src=\"/~makeimage~FFFFFF\" "
            "border=\"0\" alt=\"\" width=\"2\" height=\"1\"></td>\r\n";
  // Each corner cell holds a 2-pixel-wide cell with a coloured image. The image is 2 pixels wide
  // in the first row and 1 in the second, which rounds the corner over two rows.
  auto corner = [](const std::string& cls, const char* align, const char* width) {
    return "\t\t\t\t<td class=\"" + cls + "\" width=\"2\" align=\"" + align +
           "\"><img src=\"/~makeimage~657AD7\" border=\"0\" alt=\"\" width=\"" + width +
           "\" height=\"1\"></td>\r\n";
  };
  std::string html;
  html += "\t\t<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"150\">\r\n";
  html += "\t\t\t<tr>\r\n";
  html += corner(edge, "left", "2") + middle + corner(edgeRight, "right", "2");
  html += "\t\t\t</tr>\r\n";
  html += "\t\t\t<tr>\r\n";
  html += corner(edge, "left", "1") + middle + corner(edgeRight, "right", "1");
  html += "\t\t\t</tr>\r\n";
  html += "\t\t\t<tr>\r\n";
  html += "\t\t\t\t<td class=\"" + edge + "\" colspan=\"3\">";
  html += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"";
  // The caption padding is 4 in blue boxes and 5 in light ones.
  html += blue ? "4" : "5";
  html += "\" width=\"150\"><tr><td class=\"" + edge + "\">";
  html += caption;
  html += "</td></tr></table>";
  html += "</td>\r\n";
  html += "\t\t\t</tr>\r\n";
  html += "\t\t\t<tr>\r\n";
  html += frame == Frame::LightAccess ? "\t\t\t\t<td class=\"modes2\" colspan=\"3\">"
                                      : "\t\t\t\t<td class=\"modes0\" colspan=\"3\">";
  // The body's three nested tables are left open. The caller appends its cell, BoxBodyEnd closes
  // the inner part, and the box function closes the outer rows and table, so each step must follow
  // the previous one.
  html += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"150\"><tr>";
  html += kWhitePixelCell;
  html += "<td class=\"modes0\" width=\"100%\">";
  html += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"4\" width=\"150\"><tr>";
  return html;
}

// The end of a box body up to the white spacer row shared by all boxes.
std::string BoxBodyEnd(std::string_view spacer) {
  // Closes the content cell and the tables opened at the end of BoxOpening. It then adds the
  // right-hand white column and starts the row that holds the spacer.
  std::string html = "</td></tr></table></td>\r\n";
  html += kWhitePixelCell;
  html += "</tr><tr>\r\n";
  html += spacer;
  return html;
}

std::string NavigationBox(const FolderPageInputs& in, const LanguageTexts& texts) {
  std::string html = BoxOpening(Frame::Blue, texts.Get("Navigation"));
  // "Upward" leads to in.Parent, which FolderPageFor fills in only inside a folder.
  html += "<td class=\"modes0\"><a class=\"modes\" href=\"" + LinkOf(in.Parent) + "\"";
  html += kHover;
  html += texts.Get("Upward");
  html += "</a>";
  html += BoxBodyEnd(kSpacerS1);
  // Closes the spacer row and the outer 150-pixel table, then leaves a blank line before the next
  // box.
  html += "</tr></table></td>\r\n\t\t\t</tr>\r\n\t\t</table>\r\n\t\t&nbsp;<br>\r\n";
  return html;
}

std::string ModeCaption(std::string_view mode, const LanguageTexts& texts) {
  const std::string text = ModeText(mode, texts);
  if (text.empty()) return texts.Get("Error");
  return texts.Get("Mode") + " (" + text + ")";
}

// The link for the current mode is left out, and Read appears only in rename or delete mode. An
// unknown mode therefore shows Rename and Delete but no Read.
std::string ModeBox(const FolderPageInputs& in, const LanguageTexts& texts) {
  const std::string folderLink = LinkOf(in.Folder);
  auto link = [&](std::string_view query, const std::string& text) {
    return "<a class=\"modes\" href=\"" + folderLink + std::string(query) + "\"" +
           std::string(kHover) + text + "</a><br>";
  };
  const std::string& mode = in.Mode;
  std::string html = BoxOpening(Frame::Blue, ModeCaption(mode, texts));
  html += "<td class=\"modes0\">";
  if (mode == "rename" || mode == "delete")
    html += link("?action=read&mode=read", texts.Get("Read"));
  if (mode != "rename") html += link("?action=read&mode=rename", texts.Get("Rename"));
  if (mode != "delete") html += link("?action=read&mode=delete", texts.Get("Delete"));
  html += "<img src=\"/~makeimage~img2\" border=\"0\" alt=\"\" width=\"140\" height=\"1\"><br>";
  // A new folder is requested with action "newfolder" in read mode. Inserting a file goes through
  // the MyOpen pop-up instead of a link.
  html += link("?action=newfolder&mode=read", texts.Get("NewFolder"));
  html += "<a class=\"modes\" href=\"JavaScript:MyOpen();\"";
  html += kHover;
  html += texts.Get("InsertFile");
  html += "</a>";  // the list of links ends without a line break
  html += BoxBodyEnd(kSpacerS1);
  html += "</tr></table>\r\n</td>\r\n\t\t\t</tr>\r\n\t\t</table>\r\n\t\t&nbsp;<br>\r\n";
  return html;
}

// The system's name with its parenthesised release (if any) on a second line.
std::string OsTextHtml(std::string_view os, const LanguageTexts& texts) {
  // Splits at the first "(" when a ")" follows it: "Linux (6.1)" gives "Linux" and "(6.1)" on two
  // lines, each passed through TrimControls. Without that pair, the whole text stays one escaped
  // line.
  if (os.empty()) return texts.Get("Unknown");
  const std::size_t open = os.find('(');
  if (open == std::string_view::npos || os.find(')', open) == std::string_view::npos) {
    return HtmlEscape(os);
  }
  return HtmlEscape(TrimControls(os.substr(0, open))) + "<br>" +
         HtmlEscape(TrimControls(os.substr(open)));
}

std::string InformationBox(const FolderPageInputs& in, const LanguageTexts& texts) {
  std::string html = BoxOpening(Frame::Light, texts.Get("Information"));
  html += "<td class=\"modes2\">" + HtmlEscape(in.HostName) + "&nbsp;<a class=\"modes\" ";
  html += "href=\"JavaScript:MyInfo();\"";
  html += kHover;
  html += "<img src=\"/~makeimage~info\" border=\"0\" alt=\"" + texts.Get("Info") +
          "\" width=\"16\" height=\"16\" align=\"top\"></a><br>";
  html += OsTextHtml(in.OsText, texts) + "<br>";
  // Memory is shown in whole mebibytes, rounded down: 3,221,225,472 bytes gives "3072MB RAM".
  html += std::to_string(in.MemoryBytes / 1048576) + "MB RAM";
  html += BoxBodyEnd(kSpacerS2);
  html += "</tr></table></td>\r\n\t\t\t</tr>\r\n\t\t</table>\r\n\t\t&nbsp;<br>\r\n";
  return html;
}

// The final return covers a value outside the listed enumerators.
const char* KindKey(IdentityKind kind) {
  switch (kind) {
    case IdentityKind::UnknownUser:
      return "UnknownUser";
    case IdentityKind::NotLoggedIn:
      return "NotLoggedIn";
    case IdentityKind::LocalUser:
      return "LocalUser";
    case IdentityKind::QuelvaneUser:
      return "QuelvaneUser";
    case IdentityKind::IdentifiedByIP:
      return "IdentifiedByIP";
    case IdentityKind::IdentifiedBuddy:
      return "IdentifiedBuddy";
  }
  return "UnknownUser";
}

// Visitors who came in without credentials are offered the login.
bool OffersLogin(IdentityKind kind) {
  return kind == IdentityKind::NotLoggedIn || kind == IdentityKind::IdentifiedByIP ||
         kind == IdentityKind::IdentifiedBuddy;
}

std::string AccessBox(const ClientIdentity& identity, const LanguageTexts& texts) {
  std::string html = BoxOpening(Frame::LightAccess, texts.Get("Access"));
  html += "<td class=\"modes2\"><img src=\"/~makeimage~user\" border=\"0\" alt=\"" +
          texts.Get(KindKey(identity.Kind)) + "\" width=\"16\" height=\"16\" align=\"top\">";
  // The name "Anonymous" is replaced by its localised text; every other name is escaped.
  html += identity.Name == "Anonymous" ? texts.Get("AnonymousAccess") : HtmlEscape(identity.Name);
  html += "<br>(" + texts.Get(identity.Full ? "FullAccess" : "ReadOnly") + ")";
  if (OffersLogin(identity.Kind)) {
    html += "<br><a href=\"/~login~\" class=\"modes\"";
    html += kHover;
    html += texts.Get("Login") + "</a>";
  }
  html += BoxBodyEnd(kSpacerS2);
  // The access box ends the column, so it has no blank line after it.
  html += "</tr></table></td>\r\n\t\t\t</tr>\r\n\t\t</table>";
  return html;
}

// At the top level (empty Folder) the column shows information and access. Inside a folder it
// shows navigation, then the mode box only if the identity may change things, then access.
std::string ToolColumn(const FolderPageInputs& in, const LanguageTexts& texts) {
  std::string html;
  if (in.Folder.empty()) {
    html += InformationBox(in, texts);
  } else {
    html += NavigationBox(in, texts);
    if (in.Identity.MayChange()) html += ModeBox(in, texts);
  }
  return html + AccessBox(in.Identity, texts);
}

// Old Internet Explorer scrolls the entry list inside a division of its own.
bool WantsNonScrolling(std::string_view userAgent) {
  // Matches "MSIE" or "Explorer" anywhere in the agent string, in any letter case.
  const std::string agent = AsciiLower(userAgent);
  return agent.find("msie") != std::string::npos || agent.find("explorer") != std::string::npos;
}

// Opens a division with zero height and automatic overflow. kNonScrollingScript later sets its
// height to the body height minus the division's offset minus 50, and repeats this on every
// resize.
constexpr std::string_view kNonScrollingOpen =
    "<!-- NonScrolling Actions -->\r\n"
    "\t\t<style type=\"text/css\">\r\n"
    "\t\tDIV.documentBody {\r\n"
    "\t\t\tHeight: 0px;\r\n"
    "\t\t\tWidth: 100%;\r\n"
    "\t\t\toverflow: auto;}\r\n"
    "\t\t</style>\r\n"
    "\t\t<div id=\"Body\" class=\"documentBody\">\r\n"
    "\t\t<!-- NonScrolling Actions -->";

constexpr std::string_view kNonScrollingScript =
    "<!-- NonScrolling Actions -->\r\n"
    "\t\t<script type=\"text/javascript\">\r\n"
    "\t\tvar bodyElement = document.body.all['Body'];\r\n"
    "\t\tfunction LayoutBodyElement() {\r\n"
    "\t\t\tbodyElement.style.posHeight = document.body.offsetHeight - bodyElement.offsetTop-50;\r\n"
    "\t\t} // LayoutBodyElement\r\n"
    "\t\t// Initialize everything when the document is ready\r\n"
    "\t\tfunction document.onreadystatechange() {\r\n"
    "\t\t\tdocument.body.scroll = \"no\";\r\n"
    "\t\t\tLayoutBodyElement();\r\n"
    "\t\t\t// Handle all resize events\r\n"
    "\t\t\twindow.onresize = LayoutBodyElement;\r\n"
    "\t\t} // document.onreadystatechange\r\n"
    "\t\t</script>\r\n"
    "\t\t<!-- NonScrolling Actions -->";

// The text field is named after the entry and starts with the same value, so the GET form sends
// the old name with the new name as its value. The element key is JavaScript-escaped and the
// attributes are HTML-escaped. The script stores the field in MyEdit so that MyLoad focuses and
// selects it.
std::string RenameRow(const FolderEntry& entry) {
  const std::string name = HtmlEscape(entry.Name);
  std::string html = "\t\t\t<tr>\r\n\t\t\t\t<td><img src=\"/~sysimage~" +
                     std::to_string(entry.Icon) +
                     "\" border=\"0\" alt=\"\" align=\"top\" width=\"16\" height=\"16\"></td>\r\n";
  html += "\t\t\t\t<td>&nbsp;<input type=\"HIDDEN\" name=\"rename\" value=\"True\">";
  html += "<input type=\"text\" class=\"rename\" name=\"" + name + "\" value=\"" + name +
          "\"><script type=\"text/javascript\">MyEdit=document.forms[0].elements[\"" +
          JsStringEscape(entry.Name) + "\"];</script></td>\r\n\t\t\t</tr>\r\n";
  return html;
}

std::string LinkRow(const FolderEntry& entry, const FolderPageInputs& in) {
  // The mode came with the request: it is coded like a path so it cannot leave the link.
  const std::string query =
      in.Mode == "read" ? ""
                        : "?action=" + UrlEncodePath(in.Mode) + "&mode=" + UrlEncodePath(in.Mode);
  // The href already carries its closing quote, so the onClick attribute and the hover handlers
  // follow it directly.
  const std::string href = LinkOf(entry.Path) + query + "\"";
  // Set only when ConfirmText is non-empty, which SettleFolder arranges for delete mode. The name
  // is escaped for JavaScript first and then for HTML, because it sits in a JavaScript string
  // inside an attribute.
  const std::string confirm =
      in.ConfirmText.empty()
          ? ""
          : "onClick=\"return MyConf('" + HtmlEscape(JsStringEscape(entry.Name)) + "')\"";
  std::string html = "\t\t\t<tr>\r\n\t\t\t\t<td><a href=\"" + href + confirm;
  html += kHover;
  html += "<img src=\"/~sysimage~" + std::to_string(entry.Icon) +
          "\" border=\"0\" alt=\"\" align=\"top\" width=\"16\" height=\"16\"></a>";
  html += "</td>\r\n\t\t\t\t<td><a class=\"file\" href=\"" + href + confirm;
  // The name link shows HoverText in the status bar; the icon link clears it.
  html += " onMouseover=\"window.status='" + in.HoverText +
          "';return true;\" onMouseout=\"window.status='';return true;\">";
  html += "&nbsp;" + HtmlEscape(entry.Name) + "</a></td>\r\n\t\t\t</tr>\r\n";
  return html;
}

// At the top level the heading is the computer title plus the identity's suffix. Inside a folder
// it is the trimmed path with one trailing slash removed: "/home/x/" becomes "/home/x".
std::string HeadingText(const FolderPageInputs& in) {
  if (in.Folder.empty()) return in.ComputerTitle + in.Identity.TitleSuffix;
  std::string_view folder = TrimControls(in.Folder);
  if (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

// A null flag means the page is never stopped.
bool StopRequested(const FolderPageInputs& in) {
  return in.ShuttingDown != nullptr && in.ShuttingDown->load(std::memory_order_relaxed);
}

// Appends the page from the start of the body to the opening of the entries cell.
void AppendBodyOpening(std::string& page, const FolderPageInputs& in, const LanguageTexts& texts,
                       const std::string& heading) {
  page += kBodyStart;
  // The window colour is written right after kBodyStart, and the next line closes that attribute
  // with a quote.
  page += SystemColorHex(SystemColorRole::Window, in.Palette);
  // Message is HTML-escaped into the onLoad call; MyLoad shows it in an alert only when it is
  // non-empty.
  page += "\" onLoad=\"MyLoad('" + HtmlEscape(in.Message) + "');\" onUnload=\"MyClose();\" ";
  page += ">\r\n";
  // The whole page is one GET form aimed at the current folder with Rename=True, so a RenameRow
  // field is sent back to that folder.
  page += "<form action=\"" + LinkOf(in.Folder) +
          "?Rename=True\" method=\"GET\" target=\"_self\"><table border=0 cellspacing=0 "
          "cellpadding=5 style=\"width:100%;height:100%;\">\r\n";
  page +=
      "\t<colgroup>\r\n\t\t<col width=\"160\">\r\n\t\t<col width=\"100%\">\r\n\t</colgroup>\r\n";
  page += "\t<tr valign=\"top\" style=\"height:42px;\">\r\n";
  page += "\t\t<td colspan=\"2\" class=\"curr\">";
  // The large heading icon is TopLevelIcon at the top level and FolderIcon inside a folder.
  const int icon = in.Folder.empty() ? in.TopLevelIcon : in.FolderIcon;
  page += "<img src=\"/~sysimagelarge~" + std::to_string(icon) +
          "\" border=\"0\" alt=\"\" align=\"top\" width=\"32\" height=\"32\">&nbsp;" +
          HtmlEscape(heading);
  page += "</td>\r\n\t</tr>\r\n";
  page += "\t<tr valign=\"top\">\r\n";
  page += "\t\t<td class=\"tools\" width=\"160\" align=\"center\">";
  page += ToolColumn(in, texts);
  page += "</td>\r\n";
  // The entries cell is left open; BuildFolderPage writes the rows into it and closes it.
  page +=
      "\t\t<td style=\"width:100%;height:100%;padding:1px;"
      "background-image:url(/~makeimage~watermark);"
      "background-repeat:no-repeat;background-attachment:fixed;"
      "background-position:bottom right;\">";
}

}  // namespace

// Each collation key is converted once. An index vector is sorted, and the entries are then moved
// into that order. Names the case-insensitive collator finds equal fall back to byte order, so "A"
// (0x41) comes before "a" and the result is fixed even though std::sort is not stable.
void SortEntries(std::vector<FolderEntry>& entries) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<QString> keys;
  keys.reserve(entries.size());
  for (const FolderEntry& entry : entries) keys.push_back(QString::fromUtf8(entry.Name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  // Names that the collation finds equal keep a fixed order by their bytes.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = collator.compare(keys[a], keys[b]);
    return c != 0 ? c < 0 : entries[a].Name < entries[b].Name;
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

// Paths are built by plain concatenation, so `folder` must end with "/". Sub-folders and files are
// sorted separately and the files are appended after the folders.
std::vector<FolderEntry> ListFolderEntries(const std::string& folder, const FileSystem& fs,
                                           const IconOf& iconOf) {
  std::vector<FolderEntry> folders;
  std::vector<FolderEntry> files;
  for (const DirEntry& entry : fs.ListFolder(folder)) {
    const std::string path = folder + entry.Name;
    auto& group = entry.IsFolder ? folders : files;
    group.push_back({entry.Name, path, iconOf(path, entry.IsFolder)});
  }
  SortEntries(folders);
  SortEntries(files);
  folders.insert(folders.end(), std::make_move_iterator(files.begin()),
                 std::make_move_iterator(files.end()));
  return folders;
}

// Roots keep the order ListRootFolders gives them and are not sorted. Each name comes from
// RootDisplayName with the root's volume label.
std::vector<FolderEntry> ListTopLevelEntries(std::string_view roots, const FileSystem& fs,
                                             const IconOf& iconOf) {
  std::vector<FolderEntry> entries;
  for (const std::string& root : ListRootFolders(roots, fs)) {
    entries.push_back({RootDisplayName(root, fs.VolumeLabel(root)), root, iconOf(root, true)});
  }
  return entries;
}

// An empty value, or an identity that may not change anything, settles to "read"; any other value
// is kept as given.
std::string SettleParameter(std::string_view value, const ClientIdentity& identity) {
  if (value.empty() || !identity.MayChange()) return "read";
  return std::string(value);
}

// The order of the steps matters: the new-folder override, then moving to the containing folder
// for a delete or splitting off the rename target, then the folder test. For example, a delete of
// "/a/b.txt" lists "/a/", and a new folder "/a/new/" lists "/a/" with "new" as the field to
// rename.
SettledFolder SettleFolder(const FolderRequest& request, const ClientIdentity& identity,
                           const FileSystem& fs, const LanguageTexts& texts) {
  SettledFolder settled;
  settled.Action = SettleParameter(request.Action, identity);
  settled.Mode = SettleParameter(request.Mode, identity);
  std::string folder = request.Path;
  if (!request.NewFolderPath.empty()) {
    // The new folder opens as the entry being renamed, so the visitor can name it at once.
    folder = request.NewFolderPath;
    // This sets the action to "rename" whatever the identity's rights.
    settled.Action = "rename";
  }
  if (settled.Action == "delete") {
    folder = ContainingFolder(std::move(folder));
  } else if (settled.Action == "rename") {
    SplitEntryPath(folder, settled.RenameTarget);
  }
  // A path that names no existing folder is flagged IsFile and kept as it is. The top level is
  // cleared. Any other folder gets a trailing slash and the root test, and falls back to the top
  // level without a rename target when it lies outside a restricted identity's roots.
  if (!IsTopLevel(folder) && !fs.FolderExists(folder)) {
    settled.IsFile = true;
  } else if (IsTopLevel(folder)) {
    folder.clear();
  } else {
    if (folder.back() != '/') folder += '/';
    if (!IsWholeMachine(identity.Roots) && !IsInRootsResolved(folder, identity.Roots, fs)) {
      folder.clear();
      settled.RenameTarget.clear();
    }
  }
  settled.Folder = std::move(folder);
  // After a submitted rename, identities that may change things stay in rename mode; the others
  // get read.
  if (request.RenameDone) {
    settled.Action = settled.Mode = identity.MayChange() ? "rename" : "read";
  }
  // A confirm text only in delete mode is what turns on LinkRow's onClick confirmation.
  if (settled.Mode == "delete") settled.ConfirmText = texts.Get("ReallyDelete");
  settled.HoverText = ModeText(settled.Mode, texts);
  return settled;
}

FolderPageInputs FolderPageFor(const SettledFolder& settled, const ClientIdentity& identity,
                               const FileSystem& fs, const IconOf& iconOf) {
  FolderPageInputs in;
  in.Identity = identity;
  in.Folder = settled.Folder;
  in.Mode = settled.Mode;
  in.RenameTarget = settled.RenameTarget;
  in.ConfirmText = settled.ConfirmText;
  in.HoverText = settled.HoverText;
  // Parent and FolderIcon are filled in only inside a folder; at the top level they keep their
  // defaults.
  if (in.Folder.empty()) {
    in.Entries = ListTopLevelEntries(identity.Roots, fs, iconOf);
  } else {
    in.Parent = ParentOf(in.Folder, identity.Roots);
    in.Entries = ListFolderEntries(in.Folder, fs, iconOf);
    in.FolderIcon = iconOf(in.Folder, true);
  }
  return in;
}

FolderPageResult BuildFolderPage(const FolderPageInputs& in) {
  // Texts must be set before this call.
  const LanguageTexts& texts = *in.Texts;
  const std::string heading = HeadingText(in);
  FolderPageResult result;
  std::string& page = result.Page;
  page += kPageStart;
  page += HtmlEscape(heading) + " (" + HtmlEscape(in.HostName) + ")</title>\r\n";
  page += PageMeta(in.VersionText);
  page += "<style type=\"text/css\">\r\n" + StyleSheet(in.Palette) + "</STYLE>\r\n";
  page += "<Script type=\"text/javascript\">\r\n" + Script(in) + "</Script>\r\n";
  page += "</head>\r\n";
  AppendBodyOpening(page, in, texts, heading);

  const bool nonScrolling = WantsNonScrolling(in.UserAgent);
  if (nonScrolling) page += kNonScrollingOpen;
  page += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n";
  for (const FolderEntry& entry : in.Entries) {
    // On a stop the partial page is returned with Stopped set. Its entry table, form and document
    // are left unclosed.
    if (StopRequested(in)) {
      result.Stopped = true;
      return result;
    }
    // An entry whose name equals RenameTarget becomes an input field instead of a link.
    page += entry.Name == in.RenameTarget ? RenameRow(entry) : LinkRow(entry, in);
  }
  page += "\t\t</table>";
  if (nonScrolling) page += kNonScrollingScript;
  page += "</td>\r\n\t</tr>\r\n</table>\r\n</form>\r\n</body>\r\n</html>";
  return result;
}

}  // namespace quelvane
