// A small extension library for the host tests: it answers with what it was given.
#include <atomic>
#include <cstring>
#include <string>

#include "web/isapi/QuelvaneIsapi.h"

namespace {

// Counts the GetExtensionVersion calls in this process. The host test expects 1 after several
// requests, which shows the library was loaded only once.
std::atomic<int> loads{0};

// The first call only asks for the size, which includes the terminating zero; the resize then
// drops that zero. Returns "-" when the variable is missing or empty.
std::string Variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
  uint32_t size = 0;
  ecb->GetServerVariable(ecb->ConnID, name, nullptr, &size);
  std::string value(size, '\0');
  if (size == 0 || !ecb->GetServerVariable(ecb->ConnID, name, value.data(), &size)) return "-";
  value.resize(size - 1);
  return value;
}

}  // namespace

extern "C" int GetExtensionVersion(HSE_VERSION_INFO* version) {
  ++loads;
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  std::strcpy(version->lpszExtensionDesc, "test extension");
  return 1;
}

// The queries "fail" and "redirect" pick the error and redirect paths. Any other request counts
// its body bytes, the preloaded cbAvailable plus each ReadClient block until a read fails or
// returns zero, and echoes the request fields as text.
extern "C" uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string query = ecb->lpszQueryString;
  if (query == "fail") return HSE_STATUS_ERROR;
  if (query == "redirect") {
    char url[] = "/elsewhere";
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, url, nullptr, nullptr);
    return HSE_STATUS_SUCCESS;
  }
  std::uint64_t bodyBytes = ecb->cbAvailable;
  char block[8192];
  for (uint32_t size = sizeof block; ecb->ReadClient(ecb->ConnID, block, &size) && size > 0;
       size = sizeof block) {
    bodyBytes += size;
  }
  char status[] = "200 OK";
  char headers[] = "Content-Type: text/plain\r\nX-Extension: yes\r\n\r\n";
  ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status, nullptr, headers);
  std::string text =
      "method=" + std::string(ecb->lpszMethod) + "\nquery=" + query +
      "\npath=" + ecb->lpszPathInfo + "\ntranslated=" + ecb->lpszPathTranslated +
      "\nscript=" + Variable(ecb, "SCRIPT_NAME") + "\nagent=" + Variable(ecb, "HTTP_USER_AGENT") +
      "\nbody=" + std::to_string(bodyBytes) + "\nloads=" + std::to_string(loads) + "\n";
  uint32_t size = static_cast<uint32_t>(text.size());
  ecb->WriteClient(ecb->ConnID, text.data(), &size, 0);
  return HSE_STATUS_SUCCESS;
}
