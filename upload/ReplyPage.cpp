/*
 * Builds the HTML reply that the upload dialog window shows. ReplyPage joins one fixed HTML 4.01
 * document into a single string. It fills in the form's language texts, the escaped computer name,
 * icon text and folder name, and the text cell that TextCell makes from the byte counts and the
 * result lines. The page's script reloads the opener's folder page and tells the opener which
 * window is the dialog.
 */
#include "ReplyPage.h"

#include "PathCoding.h"

namespace upload {

namespace {

// No desktop colour scheme reaches a CGI program; these are the scheme's usual defaults.
constexpr const char* kWindowText = "#000000";
constexpr const char* kWindow = "#FFFFFF";
constexpr const char* kButtonText = "#000000";
constexpr const char* kButtonFace = "#F0F0F0";

// The reload address of the target folder: its link without the leading "/", which the page
// fragment in front already carries.
std::string FolderLinkTail(const std::string& folder) {
  // If the encoded link is "/srv/Docs/", this returns "srv/Docs/", so the page's "/" plus this
  // tail gives "/srv/Docs/" rather than "//srv/Docs/"; a link that does not start with "/" is kept
  // whole.
  std::string link = UrlEncodePath(folder);
  return !link.empty() && link.front() == '/' ? link.substr(1) : link;
}

}  // namespace

// Each of the five characters becomes a character reference and every other byte is copied, so
// "a<b" gives "a&lt;b"; the reserve is only a lower bound, since escapes make the result longer.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The same text also goes into the page's Generator meta tag.
std::string ProgramVersionText() {
  return UPLOAD_VERSION_TEXT;
}

std::string RefusalNotice() {
  return "This executable is part of Quelvane. You can not run it manually!\r\n";
}

// The counts always begin with "<br>", so dropping the first four characters is always in range:
// with labels "Size" and "Read" and 1200 bytes each, the cell begins "Size: 1200<br>Read: 1200",
// and the result lines follow, each starting with "<br>".
std::string TextCell(const FormState& form, long long announcedSize, long long bytesRead,
                     const std::string& resultLines) {
  std::string counts = "<br>" + form.sizeLabel + ": " + std::to_string(announcedSize) + "<br>" +
                       form.readLabel + ": " + std::to_string(bytesRead);
  return (counts + resultLines).substr(4);
}

std::string ReplyPage(const FormState& form, const std::string& textCell) {
  std::string page;
  page +=
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 "
      "Transitional//EN\">\r\n<html>\r\n<head>\r\n<title>";
  page += form.dialogTitle;
  page += " (";
  page += HtmlEscape(form.computerName);
  page += ")</title>\r\n";
  page += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n";
  page += "<meta name=\"Generator\" content=\"Quelvane-Upload ";
  page += ProgramVersionText();
  page += "\">\r\n";
  page += "<style type=\"text/css\">\r\n";
  page += "html,body {   height:100%;\r\n";
  page += "      width:100%;}\r\n";
  page += "td.curr {   font-size:18pt;\r\n";
  page += "      line-height:26pt;\r\n";
  page += "      color:";
  page += kWindowText;
  page += ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;\r\n";
  page += "      font-weight:bold;\r\n";
  page += "      background-color:";
  page += kWindow;
  page += ";\r\n";
  page += "      border:2px ";
  page += kWindowText;
  page += " solid;}\r\n";
  page += "td.text {   font-size:9pt;\r\n";
  page += "      line-height:13pt;\r\n";
  page += "      color:";
  page += kButtonText;
  page += ";\r\n";
  page += "      font-family:Arial;\r\n";
  page += "      margin-left:0px;\r\n";
  page += "      text-decoration:none;}\r\n";
  page += "hover {   text-decoration:underline;}\r\n";
  page += "</STYLE>\r\n";
  page += "<script type=\"text/javascript\">\r\n";
  page += "window.resizeTo(400,250);\r\n";
  // Two seconds after loading, the opener's InsertDlg is set to this window and MyDone is cleared;
  // onUnload below sets InsertDlg back to null.
  page += "window.setTimeout(\"opener.InsertDlg=window;opener.MyDone=false;\",2000);\r\n";
  page += "function Init() {\r\n";
  page += "\tdocument.forms[0].close.focus();}\r\n";
  page += "</script>\r\n";
  page += "</head>\r\n";
  page += "<body margintop=\"0\" marginleft=\"0\" topmargin=\"0\" leftmargin=\"0\"";
  page += " style=\"position:absolute;top:0px;left:0px;margin-top:0px;margin-left:0px;";
  page += "margin-bottom:0px;margin-right:0px;\" bgcolor=\"";
  page += kButtonFace;
  // location.replace reloads the opener with the target folder's page without adding a history
  // entry, then Init moves the focus to the Close button.
  page += "\" onLoad=\"opener.location.replace('/";
  page += FolderLinkTail(form.targetFolder);
  page += "');Init();\" onUnload=\"opener.InsertDlg=null;\" aoncontextmenu=\"return false\">\r\n";
  page += "<form>\r\n";
  page +=
      "<table border=\"0\" cellspacing=\"0\" cellpadding=\"5\" width=\"100%\" height=\"100%\" "
      "style=\"width:100%;height:100%;\">\r\n";
  page += "\t<tr valign=\"top\" style=\"height:42px;\">\r\n";
  page += "\t\t<td class=\"curr\"><nobr>";
  page += "<img src=\"/~sysimagelarge~";
  page += HtmlEscape(form.iconText);
  page += "\" border=\"0\" alt=\"\" align=\"top\" width=\"32\" height=\"32\">&nbsp;";
  page += HtmlEscape(form.folderName);
  page += "</nobr></td>\r\n";
  page += "\t</tr>\r\n";
  page += "\t<tr valign=top height=\"100%\">\r\n";
  page += "\t\t<td class=\"text\">";
  page += textCell;
  page += "</td>\r\n";
  page += "\t</tr>\r\n";
  page += "\t<tr valign=bottom>\r\n";
  page += "\t\t<td align=\"center\">\r\n";
  // closeLabel goes in unescaped, both as the button's value attribute and as its visible text.
  page += "<button type=\"button\" name=\"close\" value=\"";
  page += form.closeLabel;
  page += "\" onClick=\"window.close();\" style=\"width:100;text-align:left;\">";
  page += "<img src=\"/~makeimage~img16\" width=\"16\" height=\"16\" align=\"top\" border=\"0\">";
  page += form.closeLabel;
  page += "</button></td>\r\n";
  page += "\t</tr>\r\n";
  page += "</table>\r\n";
  page += "</form>\r\n";
  page += "</BODY>\r\n";
  page += "</HTML>";
  return page;
}

}  // namespace upload
