/*
 * Turns what is known of an answered request into one log row. BuildLogEntry fills the peer, user
 * and outcome fields itself and cleans the answer's message through CleanLogDetail. It then hands
 * the request and action texts to SetRenameTexts when the parameters mark a rename by a user with
 * full access, and otherwise to SetRequestTexts, which maps uploads and reserved pages through
 * UploadRequestText and ReservedRequestText. The helpers share no state; each one reads the input
 * and writes only its own fields of the entry.
 */
#include "web/LogStep.h"

#include "TextRules.h"

namespace quelvane {

namespace {

// The search resumes after the inserted text, so a replacement never matches its own output, and
// one pass can leave new matches: replacing ";;" with ";" turns ";;;" into ";;", not ";".
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The first parameter with this name decides: "action=write" gives "write", and a bare "action"
// gives empty and ends the search. "actions=x" does not match, since the byte right after the name
// must be "=".
std::string ParamValue(const std::vector<std::string>& params, std::string_view name) {
  for (const std::string& param : params) {
    if (param.size() > name.size() && param[name.size()] == '=' && param.starts_with(name))
      return param.substr(name.size() + 1);
    if (param == name) return {};
  }
  return {};
}

std::string ToUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The names of the uploaded files, as the upload form sent them, joined by ";".
std::string UploadRequestText(const std::vector<std::string>& params) {
  std::string text = std::string(TrimControls(ParamValue(params, "myfile1"))) + ";" +
                     std::string(TrimControls(ParamValue(params, "myfile2"))) + ";" +
                     std::string(TrimControls(ParamValue(params, "myfile3")));
  while (text.find(";;") != std::string::npos) ReplaceAll(text, ";;", ";");
  // One ReplaceAll pass can leave ";;", hence the loop above. With no file names the text shrinks
  // from ";;" to ";", and this step and the next make it empty.
  if (text.starts_with(';')) text.erase(0, 1);
  if (text.ends_with(';')) text.pop_back();
  return text;
}

std::string ReservedRequestText(const std::string& request, const std::string& user,
                                const LogStepTexts& texts) {
  // With neither a user nor a request, the login text is logged.
  if ((user.empty() && request.empty()) || EqualsNoCase(request, "~login~"))
    return "> " + texts.Login;
  if (EqualsNoCase(request, "~sysinfo~")) return "> " + texts.BuddyCheck;
  if (EqualsNoCase(request, "~sysimagelist~")) return "> " + texts.SystemImageList;
  if (EqualsNoCase(request, "~about~")) return "> " + texts.Info;
  return request;
}

void SetRenameTexts(const LogStepInput& in, LogEntry& entry) {
  // The rename form's second parameter carries "old=new". For example, "a.txt=b.txt" in folder
  // "docs" gives the request "docs/a.txt" and the action "RENAME: b.txt"; a missing "=" leaves the
  // new name empty.
  std::string_view second = in.Params.size() > 1 ? in.Params[1] : std::string_view();
  std::size_t eq = second.find('=');
  std::string_view oldName = TrimControls(second.substr(0, eq));
  std::string_view newName =
      eq == std::string_view::npos ? "" : TrimControls(second.substr(eq + 1));
  entry.Request = in.LocalRequestPath;
  // The rename form posts to the folder's own link, which already ends with the separator.
  if (!entry.Request.ends_with('/')) entry.Request += '/';
  entry.Request += oldName;
  entry.Action = "RENAME: " + std::string(newName);
}

void SetRequestTexts(const LogStepInput& in, const LogStepTexts& texts, LogEntry& entry) {
  std::string action(TrimControls(ParamValue(in.Params, "action")));
  // Without full access every request logs as read, whatever action it asked for; a path under
  // "/~insert~" logs as insert in any case.
  if (action.empty() || !in.FullAccess) action = "read";
  if (in.RequestPath.starts_with("/~insert~")) action = "insert";

  std::string request = in.LocalRequestPath;
  // Removes the "~insert~" prefix in any letter case, so "~INSERT~x" logs as "x".
  if (EqualsNoCase(std::string_view(request).substr(0, 8), "~insert~")) request.erase(0, 8);
  if (EqualsNoCase(request, "cgi-bin/upload.exe")) {
    request = UploadRequestText(in.Params);
    action = "write";
  }
  // A request for the top level has an empty local path, so the page title is logged instead.
  if (request.empty()) request = in.PageTitle;
  entry.Request = ReservedRequestText(request, in.IdentityName, texts);
  entry.Action = ToUpperAscii(action);
}

}  // namespace

std::string CleanLogDetail(std::string_view message) {
  std::string text(message);
  for (;;) {
    std::size_t open = text.find('<');
    std::size_t close = text.find('>');
    // The loop stops when a ">" comes before every "<" still left, so "a > b <i>" is kept whole.
    if (open == std::string::npos || close == std::string::npos || open > close) break;
    text.erase(open, close - open + 1);
  }
  if (std::size_t first = text.find('"'); first != std::string::npos) {
    std::size_t second = text.find('"', first + 1);
    // A single quote with no partner empties the text.
    text = second == std::string::npos ? std::string() : text.substr(first + 1, second - first - 1);
  }
  // Pairs of backslashes are parked as "~#~" first, so an escaped backslash followed by "n" is not
  // read as a line break: two backslashes then "n" end as one backslash then "n", not as "[13]".
  ReplaceAll(text, "\\\\", "~#~");
  ReplaceAll(text, "\\n", "[13]");
  ReplaceAll(text, "~#~", "\\");
  std::string_view trimmed = TrimControls(text);
  if (trimmed.starts_with("//")) trimmed = TrimControls(trimmed.substr(2));
  return std::string(trimmed);
}

LogEntry BuildLogEntry(const LogStepInput& in, const LogStepTexts& texts) {
  LogEntry entry;
  entry.PeerIP = in.RemoteAddress;
  entry.PeerCode = PeerCodeFor(in.RemoteAddress);
  entry.User = in.IdentityName;
  entry.UserCode = static_cast<int>(in.Kind);
  entry.Detail = CleanLogDetail(in.Message);
  // A refusal counts as an error even when there is also a message.
  LogOutcome outcome = in.Refused           ? LogOutcome::Error
                       : in.Message.empty() ? LogOutcome::Ok
                                            : LogOutcome::Message;
  entry.ActionCode = static_cast<int>(outcome);
  // The rename value must be exactly "True" after trimming, in that letter case.
  bool renameSubmission = TrimControls(ParamValue(in.Params, "rename")) == "True" && in.FullAccess;
  if (renameSubmission) {
    SetRenameTexts(in, entry);
  } else {
    SetRequestTexts(in, texts, entry);
  }
  return entry;
}

}  // namespace quelvane
