/*
 * Handles one request. main reads the request from the environment, and waiUpload streams the body
 * from standard input through MultipartReader into UploadParts. waiUpload commits the files only
 * when the body is intact and then builds the reply page, which main writes out, exiting with 1
 * when that write fails.
 */
#include "main.h"

#include <unistd.h>

#include <csignal>

#include "MultipartReader.h"
#include "PartHeaders.h"
#include "ReplyPage.h"
#include "UploadParts.h"

namespace upload {

namespace {

// The check ignores case and position, so "Multipart/Form-Data; Boundary=x" passes.
bool IsMultipartForm(const std::string& contentType) {
  std::string lower = AsciiLower(contentType);
  return lower.find("multipart/form-data") != std::string::npos &&
         lower.find("boundary") != std::string::npos;
}

}  // namespace

std::string BoundaryOf(const std::string& contentType) {
  std::string current;
  // Walks the ';'-separated parameters, the last one included, trimming leading spaces and
  // comparing each name in lower case: "multipart/form-data; boundary=--x" gives "--x", and no
  // boundary parameter gives "".
  for (std::size_t start = 0; start <= contentType.size();) {
    std::size_t end = contentType.find(';', start);
    if (end == std::string::npos) end = contentType.size();
    std::string parameter = contentType.substr(start, end - start);
    parameter.erase(0, parameter.find_first_not_of(' '));
    std::size_t equals = parameter.find('=');
    if (equals != std::string::npos && AsciiLower(parameter.substr(0, equals)) == "boundary") {
      return parameter.substr(equals + 1);
    }
    start = end + 1;
  }
  return "";
}

std::string TwmUpload::waiUpload(const CgiRequest& request, int input) {
  if (!IsMultipartForm(request.contentType)) return RefusalNotice();
  UploadParts parts({request.guardedProgram, request.guardedSettings});
  MultipartReader reader(BoundaryOf(request.contentType), parts);
  std::int64_t bytesRead =
      ReadBody(input, request.announcedSize,
               [&reader](const char* data, std::size_t size) { reader.Feed(data, size); });
  // The body is intact only when every announced byte arrived, the reader reports Closed and no
  // field was too long.
  bool intact = bytesRead == request.announcedSize && reader.Closed() && parts.WellFormed();
  std::string resultLines = parts.Finish(intact);
  return ReplyPage(parts.State(),
                   TextCell(parts.State(), request.announcedSize, bytesRead, resultLines));
}

}  // namespace upload

int main() {
  // A server that stops reading the answer must not keep the files from being put in place.
  std::signal(SIGPIPE, SIG_IGN);
  upload::CgiRequest request = upload::ReadCgiRequest(upload::ProcessEnvironment);
  std::string body = upload::TwmUpload().waiUpload(request, STDIN_FILENO);
  return upload::WriteCgiResponse(STDOUT_FILENO, body) ? 0 : 1;
}
