#include "core/ServerCore.h"
namespace quelvane {
void ServerCore::AnswerToken(const HttpRequest&, HttpResponse& response, RequestState&) {
  response.Status = 404;
}
void ServerCore::AnswerServerProgram(HttpRequest&, HttpResponse& response, RawSink&,
                                     RequestState&) {
  response.Status = 404;
}
void ServerCore::RunMappedScript(HttpRequest&, HttpResponse& response, RawSink&, RequestState&,
                                 const CgiMapping&, const std::string&) {
  response.Status = 404;
}
std::string ServerCore::UploadDialogPage(const std::string&, const RequestState&) {
  return {};
}
std::string ServerCore::AboutPage(const RequestState&) {
  return {};
}
}  // namespace quelvane
