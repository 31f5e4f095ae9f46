/*
 * Checks how HttpServer serves a file named by the handler's FilePath: whole bodies with
 * validators, HEAD, byte ranges, conditional requests, and files that cannot be served. SetUp
 * writes a 1000-byte patterned file into a temporary folder. It then starts a server on a free
 * port, whose handler maps each request path onto that folder. Each test sends raw requests
 * through test::Exchange and compares the parsed status, headers and body against the fixture's
 * own copy of the content.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "web/HttpServer.h"
#include "web/HttpTestClient.h"

namespace quelvane {
namespace {

using test::ParsedResponse;

// Repeats the lowercase alphabet so every byte offset has a predictable value. For example,
// offsets 0 and 1 give "ab", which the If-Range cases expect, and offset 26 wraps back to 'a'.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// Serves whatever path the request names below a temporary folder holding "f.bin" (1000 bytes).
class FileServing : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = Pattern(1000);
    test::WriteFile(dir_ / "f.bin", content_);
    server_ = std::make_unique<HttpServer>(
        [this](HttpRequest& request, HttpResponse& response, RawSink&) {
          // The request path is appended as it stands, so tests can name missing files, a fifo or
          // a folder. The content type is fixed whatever the file is.
          response.FilePath = dir_.path() + request.Path;
          response.ContentType = "image/png";
        });
    std::string err;
    // Port 0 lets the system pick a free port; Port() reports the chosen one afterwards.
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }

  // Builds a minimal HTTP/1.1 request with a Host line. Each extra header must end in CRLF, and
  // the trailing CRLF closes the header block.
  ParsedResponse Get(const std::string& path, const std::string& headers = "",
                     const std::string& method = "GET") {
    return test::Exchange(server_->Port(),
                          method + " " + path + " HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n");
  }

  test::TempDir dir_;
  std::string content_;
  std::unique_ptr<HttpServer> server_;
};

TEST_F(FileServing, WholeFileWithValidators) {
  ParsedResponse response = Get("/f.bin");
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, content_);
  EXPECT_EQ(response.Get("content-type"), "image/png");
  EXPECT_EQ(response.Get("content-length"), "1000");
  EXPECT_EQ(response.Get("accept-ranges"), "bytes");
  EXPECT_FALSE(response.Get("last-modified").empty());
  std::string etag = response.Get("etag");
  // At least two quote characters plus one tag character.
  ASSERT_GE(etag.size(), 3u);
  EXPECT_EQ(etag.front(), '"');

  // HEAD must announce the same length as GET but send no body.
  ParsedResponse head = Get("/f.bin", "", "HEAD");
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Get("content-length"), "1000");
  EXPECT_EQ(head.Body, "");
}

TEST_F(FileServing, RangesAndConditionalRequests) {
  ParsedResponse first = Get("/f.bin");
  const std::string etag = first.Get("etag");
  const std::string modified = first.Get("last-modified");
  struct Case {
    std::string headers;
    int status;
    std::string contentRange;  // "" when absent
    std::string body;
  };
  std::vector<Case> cases = {
      {"Range: bytes=0-9\r\n", 206, "bytes 0-9/1000", content_.substr(0, 10)},
      {"Range: bytes=990-\r\n", 206, "bytes 990-999/1000", content_.substr(990)},
      {"Range: bytes=-5\r\n", 206, "bytes 995-999/1000", content_.substr(995)},
      {"Range: bytes=995-5000\r\n", 206, "bytes 995-999/1000", content_.substr(995)},
      {"Range: bytes=1000-\r\n", 416, "bytes */1000", "Range Not Satisfiable"},
      {"Range: bytes=-0\r\n", 416, "bytes */1000", "Range Not Satisfiable"},
      {"Range: bytes=0-1,5-6\r\n", 200, "", content_},
      {"Range: bytes=9-2\r\n", 200, "", content_},
      {"Range: lines=1-2\r\n", 200, "", content_},
      {"If-None-Match: " + etag + "\r\n", 304, "", ""},
      {"If-None-Match: \"other\", W/" + etag + "\r\n", 304, "", ""},
      {"If-None-Match: \"other\"\r\n", 200, "", content_},
      {"If-Modified-Since: " + modified + "\r\n", 304, "", ""},
      {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200, "", content_},
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", 200, "", content_},
      {"Range: bytes=0-1\r\nIf-Range: " + etag + "\r\n", 206, "bytes 0-1/1000", "ab"},
      {"Range: bytes=0-1\r\nIf-Range: \"stale\"\r\n", 200, "", content_},
      {"Range: bytes=0-1\r\nIf-Range: " + modified + "\r\n", 206, "bytes 0-1/1000", "ab"},
      {"Range: bytes=0-1\r\nIf-Range: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200, "", content_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    ParsedResponse response = Get("/f.bin", c.headers);
    EXPECT_EQ(response.Status, c.status);
    EXPECT_EQ(response.Get("content-range"), c.contentRange);
    EXPECT_EQ(response.Body, c.body);
    // A partial answer's length must equal the slice, e.g. 10 for bytes=0-9.
    if (c.status == 206) {
      EXPECT_EQ(response.Get("content-length"), std::to_string(c.body.size()));
    }
    // A 304 must repeat the current validator.
    if (c.status == 304) {
      EXPECT_EQ(response.Get("etag"), etag);
    }
  }
}

TEST_F(FileServing, UnservableFilesAreAnsweredNotCrashed) {
  // A fifo or folder must be refused like a missing file rather than opened and read.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ::mkdir((dir_ / "folder").c_str(), 0700);
  test::WriteFile(dir_ / "empty", "");
  EXPECT_EQ(Get("/gone.bin").Status, 404);
  EXPECT_EQ(Get("/fifo").Status, 404);
  EXPECT_EQ(Get("/folder").Status, 404);
  ParsedResponse empty = Get("/empty");
  EXPECT_EQ(empty.Status, 200);
  EXPECT_EQ(empty.Get("content-length"), "0");
  // An empty file has no byte to satisfy any range, so even bytes=0- gives 416.
  EXPECT_EQ(Get("/empty", "Range: bytes=0-\r\n").Status, 416);
}

}  // namespace
}  // namespace quelvane
