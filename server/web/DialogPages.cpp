/*
 * Builds two small pop-up pages as complete HTML strings: the upload dialog and the about box.
 * Each page starts with kPageStart and its title. AppendGenerator then opens a style element,
 * which the page's own rules and a "</STYLE>" close; after that come an inline script and a body
 * with a system-palette background and a form. The upload dialog's script works with the window
 * that opened it through opener.InsertDlg and opener.MyDone, and the about page clears
 * opener.InfoDlg when it closes. The other functions turn request paths, window titles and
 * language texts into the pieces these pages show.
 */
#include "web/DialogPages.h"

#include <array>
#include <utility>

#include "web/HtmlEscape.h"
#include "web/PageFragments.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

std::string Hex(SystemColorRole role, const SystemPalette& palette) {
  return SystemColorHex(role, palette);
}

// Leaves the style element open: every caller must append its own rules and then "</STYLE>", as
// AppendInsertStyle and AboutPage do.
void AppendGenerator(std::string& page, std::string_view version) {
  page += PageMeta(version);
  page += "<style type=\"text/css\">\r\n";
  page += "html,body {   height:100%;\r\n";
  page += "      width:100%;}\r\n";
}

// Name and value go between the quotes unchanged, so InsertDialogPage passes the folder
// URL-encoded and the host HTML-escaped.
void AppendHidden(std::string& page, std::string_view name, std::string_view value) {
  page += "<input type=\"HIDDEN\" NAME=\"";
  page += name;
  page += "\" VALUE=\"";
  page += value;
  page += "\">\r\n";
}

// The rules for the title cell (class curr, framed in the window text colour) and for the text
// cells; the final "</STYLE>" closes the element that AppendGenerator opened.
void AppendInsertStyle(std::string& page, const SystemPalette& palette) {
  const std::string windowText = Hex(SystemColorRole::WindowText, palette);
  page += "td.curr {   font-size:18pt;\r\n";
  page += "      line-height:26pt;\r\n";
  page += "      color:" + windowText + ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;\r\n";
  page += "      font-weight:bold;\r\n";
  page += "      background-color:" + Hex(SystemColorRole::Window, palette) + ";\r\n";
  page += "      border:2px " + windowText + " solid;}\r\n";
  page += "td.text {   font-size:9pt;\r\n";
  page += "      line-height:13pt;\r\n";
  page += "      color:" + Hex(SystemColorRole::ButtonText, palette) + ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;}\r\n";
  page += "hover {   text-decoration:underline;}\r\n";
  page += "</STYLE>\r\n";
}

void AppendInsertScript(std::string& page, const std::string& icon) {
  page += "<SCRIPT type=\"text/javascript\">\r\n";
  // TmpImg loads the "~w" picture of the folder icon in advance. DoSubmit later switches images[0]
  // to that same address; images[0] is the page's first picture, the large folder icon.
  page += "var TmpImg = new Image();\r\n";
  page += "TmpImg.src = \"/~sysimagelarge~" + icon + "~w\";\r\n";
  page += "opener.MyDone=false;\r\n";
  page += "var SUBM=false;\r\n";
  page += "function Init() {\r\n";
  page += "\topener.InsertDlg=window;\r\n";
  page += "\tdocument.forms[0].mysubmit.focus();\r\n";
  page += "\tdocument.forms[0].Abbort.focus();\r\n";
  // The save button starts disabled. ChkSave, polled every 500 ms through btn, enables it once any
  // of the three file fields holds a name.
  page += "\tdocument.forms[0].mysubmit.disabled=true;\r\n";
  page += "\tdocument.forms[0].myfile1.focus();}\r\n";
  // The three file divs lie on top of each other at the same place, so MyShow makes one visible
  // and hides the others. The index "4" shows the wait message in file4 and also hides the
  // selection prompt.
  page += "function MyShow(index) {\r\n";
  page += "\tdocument.getElementById(\"file\"+index).style.visibility=\"visible\";\r\n";
  page += "\tif(index!=\"1\"){document.getElementById(\"file1\").style.visibility=\"hidden\";}\r\n";
  page += "\tif(index!=\"2\"){document.getElementById(\"file2\").style.visibility=\"hidden\";}\r\n";
  page += "\tif(index!=\"3\"){document.getElementById(\"file3\").style.visibility=\"hidden\";}\r\n";
  page +=
      "\tif(index==\"4\"){document.getElementById(\"select\").style.visibility=\"hidden\";}}\r\n";
  // The form is sent one second later. SUBM keeps onUnload from clearing opener.InsertDlg, and
  // opener.MyDone is set for the opening window.
  page += "function DoSubmit() {\r\n";
  page += "\tdocument.images[0].src=document.images[0].src+\"~w\";\r\n";
  page += "\twindow.setTimeout(\"document.forms[0].submit();\",1000);\r\n";
  page += "\tSUBM=true;\r\n";
  page += "\topener.MyDone=true;\r\n";
  page += "\tMyShow(\"4\");\r\n";
  page += "\tDisableAll();}\r\n";
  // Only the buttons and radio buttons are disabled. Disabled form controls are left out of a
  // submission, so the file fields must stay enabled for the delayed submit to carry the files.
  page += "function DisableAll() {\r\n";
  page += "\twindow.clearInterval(btn);\r\n";
  page += "\tfor(i=0;i<document.forms[0].elements.length;i++){\r\n";
  page +=
      "\t\tif(document.forms[0].elements[i].name==\"mysubmit\" || "
      "document.forms[0].elements[i].name==\"Abbort\" || "
      "document.forms[0].elements[i].type==\"radio\"){\r\n";
  page += "\t\t\tdocument.forms[0].elements[i].disabled=true;}}}\r\n";
  page += "function ChkSave() {\r\n";
  page +=
      "\tif(document.forms[0].myfile1.value!=\"\" || document.forms[0].myfile2.value!=\"\" || "
      "document.forms[0].myfile3.value!=\"\"){\r\n";
  page += "\t\tdocument.forms[0].mysubmit.disabled=false;}\r\n";
  page += "\telse{\r\n";
  page += "\t\tdocument.forms[0].mysubmit.disabled=true;}}\r\n";
  page += "var btn = window.setInterval(\"ChkSave()\",500);\r\n";
  page += "</SCRIPT>\r\n";
}

// One radio button per slot, with the picture img(4 + slot), e.g. img6 for slot 2. Clicking the
// picture checks card[slot - 1], the zero-based index of that radio. Slot 3 closes the cell that
// InsertDialogPage opened before the loop.
void AppendSlotChoice(std::string& page, int slot) {
  const std::string n = std::to_string(slot);
  page += "<input type=radio name=\"card\" value=\"" + n + "\" onFocus=\"MyShow(this.value);\"";
  page += slot == 1 ? " checked>" : ">";
  page += "<img src=\"/~makeimage~img" + std::to_string(4 + slot) +
          "\" border=\"0\" width=\"16\" height=\"16\" ";
  page += "align=\"middle\" alt=\"\" onClick=\"document.forms[0].card[" + std::to_string(slot - 1) +
          "].checked=true;";
  page += "MyShow('" + n + "');\">";
  page += slot == 3 ? "</td>\r\n" : "&nbsp;";
}

// Only slot 1 starts visible, matching the radio that AppendSlotChoice checks. The input names
// myfile1 to myfile3 are the ones ChkSave reads.
void AppendFileSlot(std::string& page, int slot) {
  const std::string n = std::to_string(slot);
  page += "<div id=\"file" + n + "\" style=\"position:absolute;top:70px;visibility:";
  page += slot == 1 ? "visible;\">" : "hidden;\">";
  page += "<img src=\"/~makeimage~img" + std::to_string(4 + slot) +
          "\" border=\"0\" width=\"16\" height=\"16\" align=\"middle\" alt=\"\">";
  page += "&nbsp;<input type=\"FILE\" ";
  if (slot == 1) page += "id=\"f1\" ";
  page += "NAME=\"myfile" + n + "\" onChange=\"ChkSave();\"></div>";
  if (slot == 3) page += "\r\n";
}

// type="button" keeps a click from submitting the form; only the action script, e.g. DoSubmit(),
// does that.
void AppendButton(std::string& page, std::string_view name, std::string_view text,
                  std::string_view action, std::string_view picture) {
  page += "<button type=\"button\" name=\"";
  page += name;
  page += "\" value=\"";
  page += text;
  page += "\" onClick=\"";
  page += action;
  page += "\" style=\"width:100;text-align:left;\">";
  page += "<img src=\"/~makeimage~";
  page += picture;
  page += "\" width=\"16\" height=\"16\" align=\"top\" border=\"0\">";
  page += text;
  page += "</button>";
}

}  // namespace

std::string InsertDialogFolder(std::string_view requestPath, std::string_view pathParameter) {
  // Takes the path after its first nine characters, the length of "/~insert~", without checking
  // them. "/~insert~/home/a/" gives "/home/a/"; "/~insert~" alone leaves nothing, so the parameter
  // is used.
  const std::string_view rest = requestPath.size() > 9 ? requestPath.substr(9) : "";
  return std::string(rest.empty() ? pathParameter : rest);
}

std::string InsertDialogFolderName(std::string_view folder) {
  std::string_view name = folder;
  // Example: "/home/a/" loses its final "/", then everything up to the last "/", leaving "a". For
  // "/" nothing is left, so the folder itself, "/", is returned; a name without "/" comes back
  // whole.
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name.empty() ? folder : name);
}

std::string InsertDialogPage(std::string_view folder, int folderIcon, const LanguageTexts& texts,
                             const SystemPalette& palette, std::string_view hostName,
                             std::string_view version) {
  const std::string icon = std::to_string(folderIcon);
  const std::string host = HtmlEscape(hostName);
  std::string page(kPageStart);
  page += texts.Get("InsertFile") + " (" + host + ")</title>\r\n";
  AppendGenerator(page, version);
  AppendInsertStyle(page, palette);
  AppendInsertScript(page, icon);
  page += "</head>\r\n";
  page += kBodyStart;
  page += Hex(SystemColorRole::ButtonFace, palette);
  // SUBM is still false when the window is closed without submitting, so the opener's InsertDlg is
  // cleared; after DoSubmit the opener keeps it.
  page += "\" onLoad=\"Init();\" onUnload=\"if(SUBM==false){";
  page += "opener.InsertDlg=null;}\" oncontextmenu=\"return false\">\r\n";
  page +=
      "<form action=\"/cgi-bin/upload.exe\" method=\"post\" enctype=\"multipart/form-data\">\r\n";
  // Pairs of hidden field name and language key; the two need not agree, as Msg_BytesRead carries
  // the text ReadBytes. These fields and PATH, ICON and COMP are posted with the files to the
  // upload program.
  const std::array<std::pair<std::string_view, std::string_view>, 6> messages = {{
      {"Msg_Close", "Close"},
      {"Msg_InsertFile", "InsertFile"},
      {"Msg_FileSize", "FileSize"},
      {"Msg_BytesRead", "ReadBytes"},
      {"Msg_FileSaved", "FileSaved"},
      {"Msg_FileNotSaved", "FileNotSaved"},
  }};
  for (const auto& [field, key] : messages) AppendHidden(page, field, texts.Get(key));
  AppendHidden(page, "PATH", UrlEncodePath(folder));
  AppendHidden(page, "ICON", icon);
  AppendHidden(page, "COMP", host);
  page +=
      "<table border=\"0\" cellspacing=\"0\" cellpadding=\"5\" "
      "style=\"width:100%;height:100%;\">\r\n";
  page += "\t<tr valign=\"top\" style=\"height:42px;\">\r\n";
  page += "\t\t<td class=\"curr\" colspan=2><nobr>";
  page += "<img src=\"/~sysimagelarge~" + icon;
  page += "\" border=\"0\" alt=\"\" align=\"top\" width=\"32\" height=\"32\">";
  page += "&nbsp;";
  page += HtmlEscape(InsertDialogFolderName(folder));
  page += "</nobr></td>\r\n";
  page += "\t</tr>\r\n";
  page += "\t<tr valign=top>\r\n";
  page += "\t\t<td class=\"text\"><div id=\"select\">";
  page += texts.Get("PleaseSelectFiles");
  page += "</div></td>\r\n";
  page += "\t\t<td class=\"text\" align=right>";
  for (int slot = 1; slot <= 3; ++slot) AppendSlotChoice(page, slot);
  page += "\t</tr>\r\n";
  page += "\t<tr valign=top>\r\n";
  page += "\t\t<td class=\"text\" colspan=\"2\">";
  for (int slot = 1; slot <= 3; ++slot) AppendFileSlot(page, slot);
  // file4 holds the wait message, which MyShow("4") shows once DoSubmit runs.
  page += "<div id=\"file4\" style=\"position:absolute;top:51px;visibility:hidden;\" >";
  page += "<b>";
  page += texts.Get("PleaseWait");
  page += "</b><br>";
  page += texts.Get("DoNotClose");
  page += "</div><br>\r\n";
  page += "\t\t</td>\r\n";
  page += "\t</tr>\r\n";
  page += "\t<tr valign=bottom>\r\n";
  page += "\t\t<td align=\"center\" colspan=\"2\">";
  AppendButton(page, "mysubmit", texts.Get("Save"), "DoSubmit();", "img9");
  page += "&nbsp;";
  AppendButton(page, "Abbort", texts.Get("Abort"), "window.close();", "img16");
  page += "</td>\r\n";
  page += "\t</tr>\r\n";
  page += "</table>\r\n";
  page += "</FORM>\r\n";
  page += "</BODY>\r\n";
  page += "</HTML>";
  return page;
}

std::string ProgramTitle(std::string_view windowTitle) {
  // Everything from the first "(" on is dropped, then the blanks at both ends: "  File Server
  // (admin) " gives "File Server". Without "(", find yields npos and the whole title is kept. Only
  // spaces are trimmed, not tabs.
  std::string_view title = windowTitle.substr(0, windowTitle.find('('));
  while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  return std::string(title);
}

std::string AboutPage(std::string_view programTitle, int programIcon, const LanguageTexts& texts,
                      const SystemPalette& palette, std::string_view version) {
  const std::string windowText = Hex(SystemColorRole::WindowText, palette);
  const std::string window = Hex(SystemColorRole::Window, palette);
  std::string page(kPageStart);
  page += texts.Get("Info") + "</title>\r\n";
  AppendGenerator(page, version);
  // These rules follow the style element that AppendGenerator opened and are closed by the
  // "</STYLE>" below.
  page += "td.title {   font-size:16pt;\r\n";
  page += "      line-height:20pt;\r\n";
  page += "      color:" + windowText + ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;\r\n";
  page += "      font-weight:bold;\r\n";
  page += "      background-color:" + window + ";}\r\n";
  page += "td.text,span.text {   font-size:9pt;\r\n";
  page += "      line-height:13pt;\r\n";
  page += "      color:" + windowText + ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      font-weight:normal;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;}\r\n";
  page += "hover {   text-decoration:underline;}\r\n";
  page += "</STYLE>\r\n";
  page += "<SCRIPT type=\"text/javascript\">\r\n";
  page += "function Init() {\r\n";
  // Init names the window INFO and resizes it to 350 by 356; onUnload then clears opener.InfoDlg.
  page += "\twindow.name=\"INFO\";\r\n";
  page += "\twindow.resizeTo(350,356);\r\n";
  page += "\tdocument.getElementById(\"OK\").focus();\r\n";
  page += "}\r\n";
  page += "</SCRIPT>\r\n";
  page += "</head>\r\n";
  page += kBodyStart;
  page += window;
  page +=
      "\" onLoad=\"Init();\" onUnload=\"opener.InfoDlg=null;\" oncontextmenu=\"return "
      "false\">\r\n";
  page += "<form>\r\n";
  page += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"6\" width=\"340\">\r\n";
  page += "\t<colgroup>\r\n";
  page += "\t\t<col width=\"50\">\r\n";
  page += "\t\t<col width=\"290\">\r\n";
  page += "\t</colgroup>\r\n";
  page += "\t<tr valign=\"top\">\r\n";
  page += "\t\t<td><fieldset><img src=\"~sysimagelarge~" + std::to_string(programIcon);
  page += "\" border=\"0\" width=\"32\" height=\"32\" alt=\"\"></fieldset></td>\r\n";
  page += "\t\t<td class=title colspan=\"3\">";
  page += programTitle;
  page += "<br>";
  page += "<span class=\"text\"><b>";
  page += texts.Get("Version");
  page += ": ";
  page += version;
  page += "</b><br>";
  page += "</span></td>\r\n";
  page += "\t</tr>\r\n";
  page += "</table>\r\n";
  page += "<table border=\"0\" cellspacing=\"0\" cellpadding=\"6\" width=\"340\">\r\n";
  page += "\t<colgroup>\r\n";
  page += "\t\t<col width=\"260\">\r\n";
  page += "\t\t<col width=\"80\">\r\n";
  page += "\t</colgroup>\r\n";
  page += "\t<tr valign=\"top\">\r\n";
  page += "\t\t<td class=text colspan=\"2\"><hr size=\"1\" width=\"100%\"></td>";
  page += "\t</tr>\r\n";
  page += "\t<tr valign=\"top\">\r\n";
  page += "\t\t<td class=text colspan=\"2\">";
  // Language texts pass through HtmlUmlautText, which also drops the "&" accelerator marks.
  page += HtmlUmlautText(texts.Get("UseToYourRisk"));
  page += "</td>";
  page += "\t</tr>\r\n";
  page += "\t<tr>\r\n";
  page += "\t\t<td class=text valign=\"top\">";
  page += "</td>";
  page += "\t\t<td class=text valign=\"bottom\" align=\"right\">";
  page += "<button type=\"button\" id=\"OK\" value=\"";
  page += HtmlUmlautText(texts.Get("OK"));
  page += "\" onClick=\"window.close();\">";
  page += "<img src=\"/~makeimage~img9\" width=\"16\" height=\"16\" align=\"top\" border=\"0\">";
  page += "&nbsp;&nbsp;&nbsp;OK&nbsp;&nbsp;&nbsp;</button></td>";
  page += "\t</tr>\r\n";
  page += "</table>\r\n";
  page += "</FORM>\r\n";
  page += "</BODY>\r\n";
  page += "</HTML>";
  return page;
}

std::string HtmlUmlautText(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLetters = {{
      {"\xC3\xA4", "&auml;"},
      {"\xC3\xB6", "&ouml;"},
      {"\xC3\xBC", "&uuml;"},
      {"\xC3\x84", "&Auml;"},
      {"\xC3\x96", "&Ouml;"},
      {"\xC3\x9C", "&Uuml;"},
      {"\xC3\x9F", "&szlig;"},
  }};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every "&" is dropped before anything else, so a text that already holds a character
    // reference loses its "&" too.
    if (text[i] == '&') continue;
    bool replaced = false;
    for (const auto& [letter, reference] : kLetters) {
      // Each table entry is two bytes long, so a match consumes the current and the next byte (the
      // ++i). At the last byte, substr yields one character and never matches. Bytes outside the
      // table, other multibyte letters included, are copied unchanged.
      if (text.substr(i, 2) == letter) {
        out += reference;
        ++i;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

}  // namespace quelvane
