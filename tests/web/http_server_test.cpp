/*
 * Covers HttpServer's request parsing, response rendering, requests refused before the handler,
 * handler-written responses, and Start and Stop. The fixture's handler counts calls, copies the
 * request under a mutex for Last(), and then delegates to the per-test answer_ callback. Each test
 * can thus shape the response while inspecting what the server parsed. Send makes one request
 * through test::Exchange. The HttpServerStart test runs without the fixture to check listen
 * failures and restarting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "web/HttpServer.h"
#include "web/HttpTestClient.h"

namespace quelvane {
namespace {

using test::Exchange;
using test::ParsedResponse;

// A server on 127.0.0.1 whose handler keeps a copy of the last request and answers as told.
class ServerFixture : public ::testing::Test {
 protected:
  // Default limits unless a test passes its own.
  void StartServer(HttpLimits limits = {}) {
    server_ = std::make_unique<HttpServer>(
        [this](HttpRequest& request, HttpResponse& response, RawSink& sink) {
          ++calls_;
          {
            std::lock_guard lock(mutex_);
            // The copy is taken under the lock because the handler runs on a server thread while
            // Last() reads from the test thread. The stored copy drops its body reader, so tests
            // read bodies only inside answer_.
            last_ = request;
            last_.Body = nullptr;
          }
          // Each test assigns answer_ before sending, so it is never changed while a request is in
          // flight.
          if (answer_) answer_(request, response, sink);
        },
        limits);
    std::string err;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }
  void SetUp() override { StartServer(); }

  ParsedResponse Send(std::string_view raw) { return Exchange(server_->Port(), raw); }
  HttpRequest Last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

  std::unique_ptr<HttpServer> server_;
  std::function<void(HttpRequest&, HttpResponse&, RawSink&)> answer_;
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  HttpRequest last_;
};

TEST_F(ServerFixture, FormRequestCarriesEveryItem) {
  // The empty item between "&&" is skipped.
  std::string body = "b=x+y%21&&a=1";
  ParsedResponse response = Send(
      "POST /dir%20one/a+b%2Bc.txt?q=%2F1&rename=True HTTP/1.1\r\n"
      "Host: example:8080\r\nReferer: http://r/\r\nUser-Agent: test-agent\r\n"
      "Authorization: Basic dXNlcjpwYTpzcw==\r\n"
      "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(response.Status, 200);
  HttpRequest request = Last();
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.RawTarget, "/dir%20one/a+b%2Bc.txt?q=%2F1&rename=True");
  // The path is percent-decoded with '+' read as a space, while %2B gives a literal '+'. The query
  // stays raw.
  EXPECT_EQ(request.Path, "/dir one/a b+c.txt");
  EXPECT_EQ(request.Query, "q=%2F1&rename=True");
  // Form body items come first, then query items, each decoded.
  EXPECT_EQ(request.Params, (std::vector<std::string>{"b=x y!", "a=1", "q=/1", "rename=True"}));
  EXPECT_EQ(request.FormBody, body);
  EXPECT_TRUE(request.CredentialsPresent);
  EXPECT_EQ(request.UserName, "user");
  // The colon kept in the password shows the credentials split at the first colon.
  EXPECT_EQ(request.Password, "pa:ss");
  EXPECT_EQ(request.Host, "example:8080");
  EXPECT_EQ(request.Referer, "http://r/");
  EXPECT_EQ(request.UserAgent, "test-agent");
  EXPECT_EQ(request.RemoteAddress, "127.0.0.1");
  EXPECT_EQ(request.LocalPort, server_->Port());
  EXPECT_EQ(request.HttpVersion, "HTTP/1.1");
  // Headers keep arrival order and original case.
  ASSERT_EQ(request.Headers.size(), 6u);
  EXPECT_EQ(request.Headers[0], (std::pair<std::string, std::string>{"Host", "example:8080"}));
  EXPECT_EQ(request.ContentLength, body.size());
}

TEST_F(ServerFixture, OtherRequestsTakeParamsFromQueryOnly) {
  // A non-form content type leaves the body unread for the handler, FormBody empty, and Params
  // taken from the query alone.
  answer_ = [](HttpRequest& request, HttpResponse& response, RawSink&) {
    char buffer[64];
    std::string err;
    std::size_t n = request.Body->Read(buffer, sizeof buffer, &err);
    response.Content = std::string(buffer, n);
  };
  ParsedResponse response = Send(
      "POST /x?action=delete&path=%2Fa HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n"
      "Content-Length: 7\r\n\r\nab=cdef");
  EXPECT_EQ(response.Body, "ab=cdef");
  HttpRequest request = Last();
  EXPECT_EQ(request.Params, (std::vector<std::string>{"action=delete", "path=/a"}));
  EXPECT_FALSE(request.CredentialsPresent);
  EXPECT_EQ(request.UserName, "");
  EXPECT_EQ(request.FormBody, "");
}

TEST_F(ServerFixture, AnswersFollowTheResponseItems) {
  struct Case {
    const char* name;
    std::function<void(HttpResponse&)> set;
    int status;
    std::string body;
    std::map<std::string, std::string> headers;
  };
  const std::string challenge = "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>";
  // Setting Realm gives 401 with a fixed HTML challenge that replaces the handler's content,
  // unless ContentLength is set. Realm outranks Location for the status, but the Location header
  // is still sent. Location alone gives 302 with an empty body. A handler's own Content-Length
  // header is replaced by the real length, 11. CR and LF are removed from header values. An
  // exception becomes 500 with its message as the body.
  std::vector<Case> cases = {
      {"realm",
       [](HttpResponse& r) { r.Realm = "myhost"; },
       401,
       challenge,
       {{"www-authenticate", "Basic realm=\"myhost\""}, {"content-type", "text/html"}}},
      {"realm wins over location",
       [](HttpResponse& r) {
         r.Realm = "myhost";
         r.Location = "/next";
         r.Content = "handler text";
       },
       401,
       challenge,
       {{"location", "/next"}}},
      {"realm with own length",
       [](HttpResponse& r) {
         r.Realm = "h";
         r.Content = "own";
         r.ContentLength = 3;
       },
       401,
       "own",
       {}},
      {"location",
       [](HttpResponse& r) { r.Location = "/a%20b/"; },
       302,
       "",
       {{"location", "/a%20b/"}}},
      {"status and content",
       [](HttpResponse& r) {
         r.Status = 404;
         r.ContentType = "text/html";
         r.Content = "<p>gone</p>";
         r.Headers = {{"X-Extra", "1"}, {"Content-Length", "999"}};
       },
       404,
       "<p>gone</p>",
       {{"content-type", "text/html"}, {"x-extra", "1"}, {"content-length", "11"}}},
      {"header values cannot split the answer",
       [](HttpResponse& r) { r.Location = "/a\r\nSet-Cookie: x=1"; },
       302,
       "",
       {{"location", "/aSet-Cookie: x=1"}}},
      {"failure",
       [](HttpResponse&) { throw std::runtime_error("disk on fire"); },
       500,
       "disk on fire",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing c by reference holds because Send finishes before the loop moves on.
    answer_ = [&](HttpRequest&, HttpResponse& response, RawSink&) { c.set(response); };
    ParsedResponse response = Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(response.Status, c.status);
    EXPECT_EQ(response.Body, c.body);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(response.Get(name), value) << name;
    // Every answer omits Server and Set-Cookie, closes the connection and has exactly one
    // content-length.
    EXPECT_FALSE(response.Has("server"));
    EXPECT_FALSE(response.Has("set-cookie"));
    EXPECT_EQ(response.Get("connection"), "close");
    EXPECT_EQ(response.Headers.count("content-length"), 1u);
  }
}

TEST_F(ServerFixture, HeadGetsHeadersOnly) {
  answer_ = [](HttpRequest&, HttpResponse& response, RawSink&) {
    response.ContentType = "text/html";
    response.Content = "0123456789";
  };
  ParsedResponse response = Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(response.Status, 200);
  // HEAD still reports the length of the content it withholds.
  EXPECT_EQ(response.Get("content-length"), "10");
  EXPECT_EQ(response.Body, "");
  EXPECT_EQ(Last().Method, "HEAD");
}

TEST_F(ServerFixture, StreamedAnswerIsWrittenByTheHandlerAlone) {
  // Once Streamed is set, the server adds nothing, so the Status of 404 is ignored and the client
  // gets only the bytes written to sink.
  answer_ = [](HttpRequest&, HttpResponse& response, RawSink& sink) {
    EXPECT_TRUE(sink.Connected());
    sink.Write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    sink.Write("from cgi");
    response.Streamed = true;
    response.Status = 404;
  };
  test::RawClient client(server_->Port());
  client.Send("GET /cgi-bin/x.exe HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(client.ReadAll(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nfrom cgi");
}

TEST_F(ServerFixture, RequestsTheHandlerNeverSees) {
  struct Case {
    const char* name;
    std::string raw;
    int status;  // 0: closed without an answer
  };
  // Any Authorization scheme other than Basic closes without an answer. Undecodable Basic
  // credentials, zero bytes, a bad request line or a "*" target give 400. A chunked upload gives
  // 411, and an unsupported method gives 501.
  std::vector<Case> cases = {
      {"other method", "PUT /a HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 501},
      {"other scheme", "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer abc\r\n\r\n", 0},
      {"NTLM scheme", "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: NTLM TlRMTVNTUAAB\r\n\r\n", 0},
      {"garbage base64", "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic !!!*\r\n\r\n", 400},
      {"credentials with a 0 byte",
       "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic cm9vdAB4OnB3\r\n\r\n", 400},
      {"0 byte in target", std::string("GET /a\0b HTTP/1.1\r\nHost: h\r\n\r\n", 30), 400},
      {"0 byte in header", std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29), 400},
      {"garbage line", "GARBAGE\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"asterisk target", "GET * HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"chunked upload",
       "POST /u HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
      {"client leaves early", "GET / HTTP/1.1\r\nHost:", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawClient client(server_->Port());
    client.Send(c.raw);
    // The half-close lets the server see the end of input, for the truncated case too, so ReadAll
    // returns once the server closes.
    client.CloseSending();
    ParsedResponse response = test::ParseResponse(client.ReadAll());
    EXPECT_EQ(response.Status, c.status);
  }
  EXPECT_EQ(calls_, 0);
  // A normal request still succeeds after all the refusals.
  EXPECT_EQ(Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n").Status, 200);
}

TEST_F(ServerFixture, MalformedButAcceptedRequestsReachTheHandler) {
  struct Case {
    std::string target;
    std::string path;
  };
  // Invalid or truncated escapes and %00 are dropped rather than refused. UTF-8 escapes decode
  // byte for byte, and the absolute form is reduced to its path.
  std::vector<Case> cases = {
      {"/a%zzb", "/ab"},           {"/a%00b", "/ab"}, {"/a%", "/a"}, {"/%C3%A4+x", "/\xC3\xA4 x"},
      {"http://host:1/p?q", "/p"}, {"/a%2", "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(Send("GET " + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n").Status, 200);
    EXPECT_EQ(Last().Path, c.path);
  }
  // HTTP/1.0 without a Host line is accepted, and the lowercase scheme is accepted. The expected
  // items show an invalid escape dropped from a name and '+' decoded as a space.
  Send("GET /?%zz=1&a=%00x&+b=c HTTP/1.0\r\nAuthorization: basic Om9ubHlwdw\r\n\r\n");
  HttpRequest request = Last();
  EXPECT_EQ(request.Params, (std::vector<std::string>{"=1", "a=x", " b=c"}));
  EXPECT_EQ(request.UserName, "");
  EXPECT_EQ(request.Password, "onlypw");
  EXPECT_EQ(request.HttpVersion, "HTTP/1.0");
}

TEST(HttpServerStart, ReportsAPortInUse) {
  HttpServer first([](HttpRequest&, HttpResponse&, RawSink&) {});
  std::string err;
  ASSERT_TRUE(first.Start("127.0.0.1", 0, &err)) << err;
  EXPECT_TRUE(first.Running());
  HttpServer second([](HttpRequest&, HttpResponse&, RawSink&) {});
  // Binding the port the first server holds must fail, and err gets the address, port and system
  // message.
  EXPECT_FALSE(second.Start("127.0.0.1", first.Port(), &err));
  EXPECT_EQ(err, "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) +
                     ": Address already in use");
  // An unresolvable host also fails, leaving the server stopped.
  EXPECT_FALSE(second.Start("no.such.address", 0, &err));
  EXPECT_FALSE(second.Running());
  first.Stop();
  EXPECT_FALSE(first.Running());
  // A stopped server can be started again.
  EXPECT_TRUE(first.Start("127.0.0.1", 0, &err)) << err;
}

}  // namespace
}  // namespace quelvane
