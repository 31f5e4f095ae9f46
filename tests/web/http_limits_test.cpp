/*
 * Exercises HttpLimits: header size, form body size, request deadline, connection cap, streaming
 * of large bodies, short bodies and Stop. The fixture can restart the server with a chosen
 * connection cap. Its handler reads the request body to the end through Body->Read and reports
 * four things: the announced remaining count, the bytes read, their byte sum and any error text,
 * so each test sees exactly what reached the handler. calls_ and handlerStarted_ are atomics
 * because the handler runs on server threads while the test thread reads them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "web/HttpServer.h"
#include "web/HttpTestClient.h"

namespace quelvane {
namespace {

using test::ParsedResponse;
using test::RawClient;

// A server with small limits whose handler echoes how much body it could read, and the error.
class Limits : public ::testing::Test {
 protected:
  // 64 connections is far above what the tests other than the connection-cap test open.
  void SetUp() override { StartServer(64); }

  void StartServer(std::size_t maxConnections) {
    HttpLimits limits;
    // A 2000-character header or target exceeds 1024 bytes. A 101-byte form exceeds the 100-byte
    // cap by one. The one-second deadline bounds the trickling test.
    limits.MaxHeaderBytes = 1024;
    limits.MaxFormBodyBytes = 100;
    limits.RequestTimeout = std::chrono::seconds(1);
    limits.MaxConnections = maxConnections;
    server_ = std::make_unique<HttpServer>(
        [this](HttpRequest& request, HttpResponse& response, RawSink&) {
          ++calls_;
          handlerStarted_ = true;
          // Read before any Read call, so it gives the announced length, e.g. 100 in the
          // short-body test.
          std::uint64_t announced = request.Body->Remaining();
          std::string err;
          std::uint64_t total = 0, sum = 0;
          char buffer[4096];
          // The loop ends when Read returns 0, either at the end of the body or on an error; in
          // the error case err holds the message.
          while (std::size_t n = request.Body->Read(buffer, sizeof buffer, &err)) {
            total += n;
            for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(buffer[i]);
          }
          response.Content = std::to_string(announced) + " " + std::to_string(total) + " " +
                             std::to_string(sum) + " " + err;
        },
        limits);
    std::string err;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &err)) << err;
  }

  std::unique_ptr<HttpServer> server_;
  std::atomic<int> calls_{0};
  std::atomic<bool> handlerStarted_{false};
};

TEST_F(Limits, OversizedHeadsAndFormsAreRefused) {
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  // In the chunked case, the chunk size 65 is hexadecimal for 101 bytes, one past
  // MaxFormBodyBytes. That way both framings are refused by the form limit rather than the header
  // limit.
  std::vector<Case> cases = {
      {"long header", "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(2000, 'x') + "\r\n\r\n",
       431},
      {"long target", "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", 431},
      {"announced form",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 101\r\n\r\n",
       413},
      {"chunked form",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n65\r\n" +
           std::string(101, 'a') + "\r\n0\r\n\r\n",
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::Exchange(server_->Port(), c.raw).Status, c.status);
  }
  // Refused requests must never reach the handler.
  EXPECT_EQ(calls_, 0);
}

TEST_F(Limits, TricklingClientIsCutOff) {
  RawClient client(server_->Port());
  // The head is left unfinished, so the server keeps waiting for more header bytes.
  client.Send("GET / HTTP/1.1\r\nX-Slow: ");
  bool answered = false;
  // One byte every 100 ms would last 60 s; the request deadline must end it long before.
  for (int i = 0; i < 600 && !answered; ++i) {
    // Send fails once the server has closed the socket, which ends the loop early.
    if (!client.Send("a")) break;
    answered = client.WaitReadable(100);
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(test::ParseResponse(client.ReadAll()).Status, 408);
  EXPECT_EQ(calls_, 0);
}

TEST_F(Limits, ConnectionsBeyondTheLimitAreTurnedAway) {
  server_.reset();
  StartServer(2);
  // With the cap at 2, these two silent connections fill every slot.
  RawClient first(server_->Port()), second(server_->Port());
  ASSERT_TRUE(first.Connected() && second.Connected());
  // Both idle clients hold their threads; the third is answered at once.
  ParsedResponse third = test::Exchange(server_->Port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(third.Status, 503);
  EXPECT_EQ(calls_, 0);
}

TEST_F(Limits, BodiesAreStreamedToTheHandler) {
  // 8 MiB plus 3 is not a multiple of the handler's 4096-byte buffer, so the last read is partial.
  // Each byte is i*7 truncated to a char, and sum uses the same unsigned view as the handler.
  const std::size_t size = 8 * 1024 * 1024 + 3;
  std::string body(size, '\0');
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    body[i] = static_cast<char>(i * 7);
    sum += static_cast<unsigned char>(body[i]);
  }
  RawClient client(server_->Port());
  client.Send(
      "POST /cgi-bin/upload.exe HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
      "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: " +
      std::to_string(size) + "\r\n\r\n");
  // The server must answer 100 Continue before the client sends any body byte.
  ASSERT_TRUE(client.WaitReadable(10000));
  std::string interim = client.ReadSome();
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  client.Send(body);
  ParsedResponse response = test::ParseResponse(client.ReadAll());
  EXPECT_EQ(response.Body,
            std::to_string(size) + " " + std::to_string(size) + " " + std::to_string(sum) + " ");
}

TEST_F(Limits, ShortBodyEndsTheReadWithAnError) {
  RawClient client(server_->Port());
  // Announces 100 bytes but sends 10, then half-closes. The digits '0' to '9' sum to 48*10+45 =
  // 525, which the expected body carries along with the error.
  client.Send("POST /u HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n0123456789");
  client.CloseSending();
  ParsedResponse response = test::ParseResponse(client.ReadAll());
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "100 10 525 the body ended before its announced length");
}

TEST_F(Limits, StopEndsWaitingConnectionsAndHandlers) {
  RawClient idle(server_->Port());
  RawClient uploading(server_->Port());
  uploading.Send("POST /u HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n01234");
  while (!handlerStarted_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Stop has to return even with one idle connection and one handler waiting on its body.
  server_->Stop();
  EXPECT_FALSE(server_->Running());
  EXPECT_EQ(calls_, 1);
}

}  // namespace
}  // namespace quelvane
