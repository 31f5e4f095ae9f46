// The pure rules of the CGI runner: reading a program's header block, its environment, and the
// check of the folders an upload form names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "web/CgiRunner.h"
#include "web/UploadScan.h"

namespace quelvane {
namespace {

// Each case is a header block as a program writes it, with the status and header list it must
// yield.
TEST(CgiHeadTest, HeaderBlockGivesStatusAndHeaders) {
  struct Case {
    const char* block;
    int status;
    HeaderList headers;
  };
  // Lines may end in CRLF or LF, and values are trimmed ("X-A:  1 " gives "1"). A Status line sets
  // the code and never appears among the headers; "abc" falls back to 200. Location alone gives
  // 302, while an explicit Status of 301 is kept. Content-Length, Connection and Transfer-Encoding
  // are dropped. Repeated Set-Cookie lines stay in order, and lines with no colon or an empty name
  // are skipped. text/html is appended last only when the block has neither Content-Type nor
  // Location, so an empty block still gets it.
  const Case cases[] = {
      {"Content-Type: text/plain\r\n", 200, {{"Content-Type", "text/plain"}}},
      {"Status: 404 Not Found\nX-A:  1 \n", 404, {{"X-A", "1"}, {"Content-Type", "text/html"}}},
      {"Location: /x\r\n", 302, {{"Location", "/x"}}},
      {"Status: 301\r\nLocation: /y\r\n", 301, {{"Location", "/y"}}},
      {"Status: abc\r\nContent-Type: a/b\r\n", 200, {{"Content-Type", "a/b"}}},
      {"Content-Length: 5\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n"
       "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nno colon\r\n: empty name\r\n",
       200,
       {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Content-Type", "text/html"}}},
      {"", 200, {{"Content-Type", "text/html"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // SCOPED_TRACE names the failing block, since all cases share one loop.
    CgiHead head = ParseCgiHead(c.block);
    EXPECT_EQ(head.Status, c.status);
    EXPECT_EQ(head.Headers, c.headers);
  }
}

// The request carries repeated headers, withheld headers and a name with a space, so one
// environment shows how each kind is treated.
TEST(CgiEnvironmentTest, RequestBecomesMetaVariables) {
  HttpRequest request;
  request.Method = "POST";
  request.Query = "a=1";
  request.Host = "example.org:8080";
  request.ContentType = "text/plain";
  request.ContentLength = 12;
  request.Headers = {{"Host", "example.org:8080"},
                     {"Cookie", "a=1"},
                     {"Cookie", "b=2"},
                     {"Proxy", "http://evil/"},
                     {"Authorization", "Basic eDp5"},
                     {"X-Two", "1"},
                     {"X-Two", "2"},
                     {"Bad Name", "v"},
                     {"Content-Type", "text/plain"}};
  CgiScript script;
  script.RemoteUser = "x";
  // The user name comes from the script description, not from the Authorization header.
  std::vector<std::string> env = CgiEnvironment(request, script);
  auto has = [&env](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  auto named = [&env](const std::string& prefix) {
    return std::count_if(env.begin(), env.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  // The request has a query of a=1, yet for a POST QUERY_STRING is present and empty.
  EXPECT_TRUE(has("QUERY_STRING=")) << "a POST gives its parameters in the body only";
  // The Host value "example.org:8080" loses its port for SERVER_NAME.
  EXPECT_TRUE(has("SERVER_NAME=example.org"));
  EXPECT_TRUE(has("CONTENT_TYPE=text/plain"));
  EXPECT_TRUE(has("CONTENT_LENGTH=12"));
  // Repeated Cookie headers join with "; ", other repeated headers join with ", ".
  EXPECT_TRUE(has("HTTP_COOKIE=a=1; b=2"));
  EXPECT_TRUE(has("HTTP_X_TWO=1, 2"));
  // Only the scheme word of Authorization survives, as AUTH_TYPE; the header itself never becomes
  // HTTP_AUTHORIZATION.
  EXPECT_TRUE(has("AUTH_TYPE=Basic"));
  EXPECT_TRUE(has("REMOTE_USER=x"));
  // named counts entries by prefix, so one check covers every variable that starts with HTTP_BAD.
  for (const char* withheld :
       {"HTTP_PROXY=", "HTTP_AUTHORIZATION=", "HTTP_CONTENT_TYPE=", "HTTP_BAD"})
    EXPECT_EQ(named(withheld), 0) << withheld;
  // Exactly one PATH entry exists; the "=" in the prefix keeps PATH_INFO and PATH_TRANSLATED out
  // of the count.
  EXPECT_EQ(named("PATH="), 1);
}

// Feeds `body` to a watch in pieces of `piece` bytes; returns whether it was accepted and which
// folders it asked about.
bool Watch(const std::string& contentType, const std::string& body, std::size_t piece,
           std::vector<std::string>* asked) {
  // Records each folder asked about and accepts only those under /srv/share/. The watch adds a
  // final slash before asking, so "/srv/share" itself arrives as "/srv/share/" and passes.
  UploadPathWatch watch(contentType, [asked](const std::string& folder) {
    asked->push_back(folder);
    return folder.rfind("/srv/share/", 0) == 0;
  });
  // A false from Take ends the upload at once, so later pieces are never fed; Finish gives the
  // verdict once all pieces are in.
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (!watch.Take(body.data() + at, std::min(piece, body.size() - at))) return false;
  }
  return watch.Finish();
}

// Builds one form part for boundary B with the given disposition parameters and value.
std::string Field(const std::string& disposition, const std::string& value) {
  return "--B\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + value + "\r\n";
}

TEST(UploadPathWatchTest, EveryPathFieldIsChecked) {
  const std::string file =
      "--B\r\nContent-Disposition: form-data; name=\"myfile1\"; filename=\"a\"\r\n"
      "Content-Type: text/plain\r\n\r\nPATH\r\n";
  struct Case {
    const char* what;
    std::string body;
    bool accepted;
    std::vector<std::string> asked;
  };
  // Values are form-decoded, so "+" becomes a space and "%2F" becomes "/". The field name matches
  // bare, single-quoted, doubled-quoted and in any case. Every PATH field is checked, not only the
  // first. An encoded zero byte refuses without asking. Fields after the closing delimiter are
  // ignored, and a body that starts with a preamble instead of the delimiter is accepted
  // unchecked. The file part's content "PATH" is not read as a field because its name is myfile1.
  const Case cases[] = {
      {"inside",
       Field("name=\"PATH\"", "/srv/share/My+Docs") + file + "--B--\r\n",
       true,
       {"/srv/share/My Docs/"}},
      {"outside", Field("name=\"PATH\"", "/etc") + file + "--B--\r\n", false, {"/etc/"}},
      {"second one outside",
       Field("name=PATH", "/srv/share") + file + Field("name='path'", "/tmp") + "--B--",
       false,
       {"/srv/share/", "/tmp/"}},
      {"quoted name in another case",
       Field("name=\"\"pAtH\"\"", "%2Fetc") + "--B--",
       false,
       {"/etc/"}},
      {"zero byte", Field("name=path", "/srv/share%00/../x") + "--B--", false, {}},
      {"after the closing delimiter",
       Field("name=path", "/srv/share/") + "--B--\r\n" + Field("name=path", "/etc"),
       true,
       {"/srv/share/"}},
      {"without a preamble only", "preamble\r\n" + Field("name=path", "/etc") + "--B--", true, {}},
  };
  for (const Case& c : cases) {
    // One byte at a time, 7 bytes at a time, and the whole body at once must all give the same
    // verdict and questions, so a name or delimiter split across pieces is still found.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      std::vector<std::string> asked;
      EXPECT_EQ(Watch("multipart/form-data; boundary=B", c.body, piece, &asked), c.accepted);
      EXPECT_EQ(asked, c.asked);
    }
  }
}

// The parameter name matches in any case, and the value ends at ";". Quotes stay part of the
// boundary. A content type other than multipart/form-data yields an empty boundary.
TEST(UploadPathWatchTest, BoundaryIsTakenAsTheUploadProgramTakesIt) {
  EXPECT_EQ(UploadFormBoundary("multipart/form-data; BOUNDARY=x;y"), "x");
  EXPECT_EQ(UploadFormBoundary("multipart/form-data; boundary=\"q\""), "\"q\"");
  EXPECT_EQ(UploadFormBoundary("text/plain; boundary=x"), "");
  // A form the program will not read needs no check.
  std::vector<std::string> asked;
  // With no boundary the watch accepts anything and asks about no folder.
  EXPECT_TRUE(Watch("text/plain", Field("name=path", "/etc"), 3, &asked));
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace quelvane
