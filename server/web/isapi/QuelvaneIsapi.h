/* The extension interface of Quelvane: what a shared library must export to answer requests for
 * the files of an extension mapped to it. An extension exports
 *
 *   int GetExtensionVersion(HSE_VERSION_INFO* version);         (non-zero: ready)
 *   uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);   (an HSE_STATUS_ value)
 *   int TerminateExtension(uint32_t flags);                     (optional, at program end)
 *
 * with C linkage. The library is loaded once, at its first request, and stays loaded; requests
 * call HttpExtensionProc on several threads at the same time. Every callback takes the
 * control block's ConnID and is valid only during the call of HttpExtensionProc. */
#ifndef QUELVANE_ISAPI_H
#define QUELVANE_ISAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HSE_VERSION_MAJOR 1
#define HSE_VERSION_MINOR 0
#define HSE_MAX_EXT_DLL_NAME_LEN 256
#define HSE_LOG_BUFFER_LEN 80

#define HSE_STATUS_SUCCESS 1
#define HSE_STATUS_SUCCESS_AND_KEEP_CONN 2
#define HSE_STATUS_PENDING 3 /* not supported: treated as the end of the request */
#define HSE_STATUS_ERROR 4

/* ServerSupportFunction requests. */
#define HSE_REQ_SEND_URL_REDIRECT_RESP 1 /* buffer: the URL; answers 302 with it as Location */
#define HSE_REQ_SEND_RESPONSE_HEADER                                                     \
  3                                 /* buffer: status text ("200 OK") or NULL;           \
                                       dataType: header lines (char*) ending with CR LF, \
                                       or NULL */
#define HSE_REQ_DONE_WITH_SESSION 4 /* accepted; the request ends when HttpExtensionProc returns \
                                     */
#define HSE_REQ_SEND_RESPONSE_HEADER_EX 1016 /* buffer: HSE_SEND_HEADER_EX_INFO* */

typedef struct HSE_VERSION_INFO {
  uint32_t dwExtensionVersion;
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
} HSE_VERSION_INFO;

typedef struct HSE_SEND_HEADER_EX_INFO {
  const char* pszStatus; /* "200 OK" */
  const char* pszHeader; /* header lines, each ending with CR LF */
  uint32_t cchStatus;
  uint32_t cchHeader;
  int fKeepConn; /* ignored: the server closes every connection */
} HSE_SEND_HEADER_EX_INFO;

typedef void* HCONN;

typedef struct EXTENSION_CONTROL_BLOCK {
  uint32_t cbSize;
  uint32_t dwVersion;
  HCONN ConnID;
  uint32_t dwHttpStatusCode; /* the status of the default head; set it to change it */
  char lpszLogData[HSE_LOG_BUFFER_LEN];
  const char* lpszMethod;
  const char* lpszQueryString;
  const char* lpszPathInfo;
  const char* lpszPathTranslated;
  uint64_t cbTotalBytes; /* the body's announced length */
  uint64_t cbAvailable;  /* the bytes of it already in lpbData */
  const unsigned char* lpbData;
  const char* lpszContentType;

  /* Copies a server variable (the CGI/1.1 names, "ALL_HTTP", or an HTTP_ name) with its final 0
   * into buffer. On a buffer too small, returns 0 and sets *size to the size needed. */
  int (*GetServerVariable)(HCONN conn, const char* name, void* buffer, uint32_t* size);
  /* Writes *bytes bytes of the answer; the default head (dwHttpStatusCode, text/html) goes first
   * when no head was sent. */
  int (*WriteClient)(HCONN conn, const void* buffer, uint32_t* bytes, uint32_t reserved);
  /* Reads up to *size further body bytes; *size 0 at the end of the body. */
  int (*ReadClient)(HCONN conn, void* buffer, uint32_t* size);
  int (*ServerSupportFunction)(HCONN conn, uint32_t request, void* buffer, uint32_t* size,
                               void* dataType);
} EXTENSION_CONTROL_BLOCK;

typedef int (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* version);
typedef uint32_t (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* ecb);
typedef int (*PFN_TERMINATEEXTENSION)(uint32_t flags);

#define HSE_TERM_MUST_UNLOAD 2

#ifdef __cplusplus
}
#endif

#endif
