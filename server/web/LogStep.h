#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/RequestLog.h"
#include "web/ClientIdentity.h"

namespace quelvane {

// The message of an answer as the log detail shows it: HTML tags removed, only the text between
// the first two double quotes kept when there is a quote, the script escapes "\\" and "\n" read
// back (a line break becomes "[13]"), blanks and a leading "//" trimmed.
std::string CleanLogDetail(std::string_view message);

// The language texts that the log step puts into request texts.
struct LogStepTexts {
  std::string Login;
  std::string BuddyCheck;
  std::string SystemImageList;
  std::string Info;
};

// What the log step knows of an answered request.
struct LogStepInput {
  std::string IdentityName;  // empty when no identity was found
  IdentityKind Kind = IdentityKind::UnknownUser;
  bool FullAccess = false;  // the identity may change files (ClientIdentity::MayChange)
  std::string RemoteAddress;
  std::string RequestPath;          // decoded, beginning with "/"
  std::string LocalRequestPath;     // LocalRequestPath(RequestPath)
  std::vector<std::string> Params;  // "name=value", in request order
  std::string PageTitle;
  std::string Message;
  bool Refused = false;
};

// The log row of a request. A rename submission is logged as the folder with the old name
// appended and "RENAME: " + the new name; an upload as the names of the uploaded files and
// "WRITE"; reserved pages as "> " + their language text; everything else as the local request
// path and its action in capitals ("READ" without full access).
LogEntry BuildLogEntry(const LogStepInput& input, const LogStepTexts& texts);

}  // namespace quelvane
