#pragma once

#include <string>

#include "UploadParts.h"

namespace upload {

// Escapes "&", "<", ">", '"' and "'" for text and attribute values.
std::string HtmlEscape(const std::string& text);

// The page that reports an upload and reloads the folder page that opened the dialog. Language
// texts from the form go in as they are (they carry their own character references); names and
// paths are escaped.
std::string ReplyPage(const FormState& form, const std::string& textCell);

// The counts line followed by the result lines, without the leading "<br>".
std::string TextCell(const FormState& form, long long announcedSize, long long bytesRead,
                     const std::string& resultLines);

// The answer to a request that is not a multipart form, such as a start by hand.
std::string RefusalNotice();

std::string ProgramVersionText();

}  // namespace upload
