#pragma once

#include <string>

#include "web/HttpStream.h"
#include "web/HttpTypes.h"

namespace quelvane {

// The layer's own answer (errors, refusals): a status and a short plain-text body.
HttpResponse ErrorAnswer(int status, std::string text);

// The status line and headers of an answer, ending with the blank line. Values lose any CR, LF or
// 0 byte, so no outside text can add a header or split the answer.
std::string ResponseHead(int status, const HeaderList& headers);

// Appends the handler's further headers, leaving out those that frame the answer.
void AppendExtraHeaders(HeaderList& headers, const HeaderList& extra);

// Writes the handler's answer: 401 with a challenge when a realm is set, else 302 when a location
// is set, else the file or the content. HEAD requests get the headers only. False when the
// connection failed while writing.
bool WriteAnswer(HttpStream& stream, const HttpRequest& request, const HttpResponse& response);

// Serves `response.FilePath` streamed from disk with ranges and conditional requests.
bool WriteFileAnswer(HttpStream& stream, const HttpRequest& request, const HttpResponse& response);

}  // namespace quelvane
