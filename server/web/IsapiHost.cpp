/*
 * Runs ISAPI extensions loaded with dlopen as request handlers. Load caches each library's entry
 * points by path under a mutex. Run builds an IsapiConnection holding the request, response, sink
 * and server variables, points the control block's ConnID at it and calls HttpExtensionProc. The
 * callbacks find that connection through ConnID; the first head sent sets Response.Streamed, and
 * from then on the extension's output goes straight to the sink. When no head was sent, Run fills
 * the response from the status the extension returned.
 */
#include "web/IsapiHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "web/HttpAnswer.h"
#include "web/isapi/QuelvaneIsapi.h"

namespace quelvane {

struct IsapiHost::Extension {
  void* Handle = nullptr;
  PFN_HTTPEXTENSIONPROC Proc = nullptr;
  PFN_TERMINATEEXTENSION Terminate = nullptr;
};

namespace {

// One request as the extension sees it; the control block's ConnID points here.
struct IsapiConnection {
  HttpRequest& Request;
  HttpResponse& Response;
  RawSink& Sink;
  std::map<std::string, std::string> Variables;
  EXTENSION_CONTROL_BLOCK Ecb{};
  // Set by SendHead; from then on the answer belongs to the sink and no second head is sent.
  bool HeadSent = false;

  void SendHead(const std::string& block) {
    CgiHead head = ParseCgiHead(block);
    HeadSent = true;
    // Streamed tells the HTTP layer not to write an answer of its own.
    Response.Streamed = true;
    Sink.Write(ResponseHead(head.Status, head.Headers));
  }
};

IsapiConnection& ConnectionOf(HCONN conn) {
  return *static_cast<IsapiConnection*>(conn);
}

std::map<std::string, std::string> ServerVariables(const std::vector<std::string>& env) {
  std::map<std::string, std::string> variables;
  std::string allHttp;
  for (const std::string& entry : env) {
    std::size_t equals = entry.find('=');
    std::string name = entry.substr(0, equals);
    std::string value = entry.substr(equals + 1);
    // ALL_HTTP gathers every HTTP_ variable as "NAME:value" lines; a later duplicate name
    // overwrites the earlier value in the map.
    if (name.rfind("HTTP_", 0) == 0) allHttp += name + ":" + value + "\n";
    variables[name] = value;
  }
  variables["ALL_HTTP"] = allHttp;
  return variables;
}

int GetServerVariable(HCONN conn, const char* name, void* buffer, uint32_t* size) {
  IsapiConnection& c = ConnectionOf(conn);
  if (!name || !size) return 0;
  auto found = c.Variables.find(name);
  if (found == c.Variables.end()) return 0;
  const std::string& value = found->second;
  // A missing or short buffer gets back the size it needs, terminator included, and 0; "GET" needs
  // 4.
  if (!buffer || *size < value.size() + 1) {
    *size = static_cast<uint32_t>(value.size() + 1);
    return 0;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *size = static_cast<uint32_t>(value.size() + 1);
  return 1;
}

int WriteClient(HCONN conn, const void* buffer, uint32_t* bytes, uint32_t) {
  IsapiConnection& c = ConnectionOf(conn);
  if (!bytes) return 0;
  // The first write sends a head with the status the extension set in the control block, which is
  // 200 unless it changed it.
  if (!c.HeadSent) c.SendHead("Status: " + std::to_string(c.Ecb.dwHttpStatusCode) + "\r\n");
  // HEAD requests drop the body but report success, so the extension goes on.
  if (c.Request.Method == "HEAD" || *bytes == 0) return 1;
  return c.Sink.Write(std::string_view(static_cast<const char*>(buffer), *bytes)) ? 1 : 0;
}

int ReadClient(HCONN conn, void* buffer, uint32_t* size) {
  IsapiConnection& c = ConnectionOf(conn);
  if (!buffer || !size) return 0;
  std::string err;
  // Zero bytes with success marks the body's end. A form body was already read into lpbData, so
  // reads then return nothing.
  std::size_t n =
      c.Request.Body ? c.Request.Body->Read(static_cast<char*>(buffer), *size, &err) : 0;
  *size = static_cast<uint32_t>(n);
  return err.empty() ? 1 : 0;
}

int ServerSupportFunction(HCONN conn, uint32_t request, void* buffer, uint32_t*, void* dataType) {
  IsapiConnection& c = ConnectionOf(conn);
  auto text = [](const void* p, std::size_t length = std::string::npos) {
    if (!p) return std::string();
    const char* s = static_cast<const char*>(p);
    return length == std::string::npos ? std::string(s) : std::string(s, length);
  };
  switch (request) {
    case HSE_REQ_SEND_RESPONSE_HEADER:
      // Each header request sends at most one head; a second one returns 0.
      if (c.HeadSent) return 0;
      // buffer holds the status text and dataType the header lines, both NUL-terminated.
      c.SendHead("Status: " + (buffer ? text(buffer) : "200 OK") + "\r\n" + text(dataType));
      return 1;
    case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
      auto* info = static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
      if (c.HeadSent || !info) return 0;
      std::string status = info->pszStatus ? text(info->pszStatus, info->cchStatus) : "200 OK";
      c.SendHead("Status: " + status + "\r\n" + text(info->pszHeader, info->cchHeader));
      return 1;
    }
    case HSE_REQ_SEND_URL_REDIRECT_RESP:
      if (c.HeadSent || !buffer) return 0;
      c.SendHead("Location: " + text(buffer) + "\r\n");
      return 1;
    case HSE_REQ_DONE_WITH_SESSION:
      return 1;
    default:
      return 0;
  }
}

void AnswerError(HttpResponse& response) {
  response.Streamed = false;
  response.Status = 500;
  response.ContentType = "text/html";
  response.Content = std::string(kCgiErrorMsg);
}

}  // namespace

IsapiHost::~IsapiHost() {
  for (auto& [name, extension] : loaded_) {
    // Each loaded extension is told to unload before its library is closed.
    if (extension->Terminate) extension->Terminate(HSE_TERM_MUST_UNLOAD);
    dlclose(extension->Handle);
  }
}

// Loading is serialised; a library that fails is tried again at its next request.
std::shared_ptr<IsapiHost::Extension> IsapiHost::Load(const std::string& library) {
  std::lock_guard lock(mutex_);
  auto found = loaded_.find(library);
  if (found != loaded_.end()) return found->second;
  // RTLD_NOW resolves every symbol at once, so a library with missing dependencies fails here
  // rather than in the middle of a request.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto version = reinterpret_cast<PFN_GETEXTENSIONVERSION>(dlsym(handle, "GetExtensionVersion"));
  auto extension = std::make_shared<Extension>();
  extension->Handle = handle;
  extension->Proc = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(dlsym(handle, "HttpExtensionProc"));
  extension->Terminate =
      reinterpret_cast<PFN_TERMINATEEXTENSION>(dlsym(handle, "TerminateExtension"));
  HSE_VERSION_INFO info{};
  // GetExtensionVersion and HttpExtensionProc are required, and the version call must succeed; a
  // failure is not cached.
  if (!version || !extension->Proc || !version(&info)) {
    dlclose(handle);
    return nullptr;
  }
  loaded_.emplace(library, extension);
  return extension;
}

void IsapiHost::Run(const std::string& library, HttpRequest& request, HttpResponse& response,
                    RawSink& sink, const CgiScript& script) {
  std::shared_ptr<Extension> extension = Load(library);
  if (!extension) return AnswerError(response);

  IsapiConnection c{request, response, sink, ServerVariables(CgiEnvironment(request, script))};
  EXTENSION_CONTROL_BLOCK& ecb = c.Ecb;
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  ecb.ConnID = &c;
  ecb.dwHttpStatusCode = 200;
  ecb.lpszMethod = request.Method.c_str();
  // operator[] inserts an empty entry when the variable is absent; the pointer stays valid because
  // c outlives the call.
  ecb.lpszQueryString = c.Variables["QUERY_STRING"].c_str();
  ecb.lpszPathInfo = script.DocumentPath.c_str();
  ecb.lpszPathTranslated = script.PathTranslated.c_str();
  // The whole announced body, with the form body already read as the available part.
  ecb.cbTotalBytes = request.ContentLength.value_or(request.FormBody.size());
  ecb.cbAvailable = request.FormBody.size();
  ecb.lpbData = reinterpret_cast<const unsigned char*>(request.FormBody.data());
  ecb.lpszContentType = request.ContentType.c_str();
  ecb.GetServerVariable = GetServerVariable;
  ecb.WriteClient = WriteClient;
  ecb.ReadClient = ReadClient;
  ecb.ServerSupportFunction = ServerSupportFunction;

  uint32_t status = extension->Proc(&ecb);
  // A sent head means the answer has already gone out through the sink.
  if (c.HeadSent) return;
  if (status == HSE_STATUS_ERROR) return AnswerError(response);
  // Without a head, the answer carries the status the extension left in the control block.
  response.Status = static_cast<int>(ecb.dwHttpStatusCode);
  response.ContentType = "text/html";
}

}  // namespace quelvane
