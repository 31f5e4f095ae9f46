#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "web/CgiRunner.h"
#include "web/HttpTypes.h"

namespace quelvane {

// Runs extension libraries (web/isapi/QuelvaneIsapi.h) for requests. A library is loaded at its
// first request and stays loaded until the host goes, which calls its TerminateExtension.
class IsapiHost {
 public:
  IsapiHost() = default;
  ~IsapiHost();
  IsapiHost(const IsapiHost&) = delete;
  IsapiHost& operator=(const IsapiHost&) = delete;

  // Answers `request` with the extension `library`; its server variables are those a CGI
  // program would get for `script`. A library that cannot be loaded, lacks its entry points or
  // refuses to start answers status 500, as does an extension that fails before it answered.
  void Run(const std::string& library, HttpRequest& request, HttpResponse& response, RawSink& sink,
           const CgiScript& script);

 private:
  struct Extension;
  std::shared_ptr<Extension> Load(const std::string& library);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Extension>> loaded_;
};

}  // namespace quelvane
