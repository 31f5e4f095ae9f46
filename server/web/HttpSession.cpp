#include "web/HttpSession.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <exception>
#include <limits>
#include <optional>

#include "TextRules.h"
#include "web/HttpAnswer.h"
#include "web/HttpRules.h"
#include "web/HttpStream.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using HeadParser = http::request_parser<http::empty_body>;
using StreamParser = http::request_parser<http::buffer_body>;

// Room for the head plus what a client may have sent behind it in the same packets.
constexpr std::size_t kReadBufferSlack = 64 * 1024;
// How long a refused or misbehaving client gets to take its short answer.
constexpr std::chrono::seconds kRefusalWriteTime{2};
constexpr std::chrono::seconds kLingerTime{2};

// The body of a request that is not a form, read from the socket as the handler asks for it.
class StreamedBody : public BodySource {
 public:
  StreamedBody(HttpStream& stream, beast::flat_buffer& buffer, StreamParser* parser,
               std::uint64_t announced, bool sendContinue)
      : stream_(stream),
        buffer_(buffer),
        parser_(parser),
        remaining_(announced),
        sendContinue_(sendContinue) {
    // Each read takes what fits in the buffer's spare room: without room, a large body would
    // arrive a few hundred bytes per system call.
    buffer_.reserve(buffer_.size() + 256 * 1024);
  }

  std::size_t Read(char* data, std::size_t size, std::string* err) override {
    if (parser_ == nullptr || size == 0 || failed_) return 0;
    if (sendContinue_) {
      sendContinue_ = false;
      if (!stream_.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) return Fail("connection lost", err);
    }
    // A chunked body may yield only chunk framing on one read; go on until bytes or the end.
    while (!parser_->is_done()) {
      parser_->get().body().data = data;
      parser_->get().body().size = size;
      beast::error_code ec;
      http::read_some(stream_, buffer_, *parser_, ec);
      std::size_t got = size - parser_->get().body().size;
      if (ec && ec != http::error::need_buffer) {
        if (got > 0) {
          failed_ = true;
          return Took(got);
        }
        return Fail(ec == http::error::partial_message
                        ? "the body ended before its announced length"
                        : ec.message(),
                    err);
      }
      if (got > 0) return Took(got);
    }
    return 0;
  }

  std::uint64_t Remaining() const override { return remaining_; }

 private:
  std::size_t Took(std::size_t got) {
    remaining_ -= std::min<std::uint64_t>(remaining_, got);
    return got;
  }

  std::size_t Fail(std::string message, std::string* err) {
    failed_ = true;
    if (err) *err = std::move(message);
    return 0;
  }

  HttpStream& stream_;
  beast::flat_buffer& buffer_;
  StreamParser* parser_;
  std::uint64_t remaining_;  // bodies come with a length: chunked ones are refused
  bool sendContinue_;
  bool failed_ = false;
};

class ConnectionSink : public RawSink {
 public:
  explicit ConnectionSink(HttpStream& stream) : stream_(stream) {}
  bool Write(std::string_view bytes) override {
    used_ = true;
    return stream_.WriteAll(bytes);
  }
  bool Connected() const override { return stream_.PeerConnected(); }
  bool Used() const { return used_; }

 private:
  HttpStream& stream_;
  bool used_ = false;
};

std::string DottedAddress(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .to_string();
  }
  return address.to_string();
}

std::optional<std::string> FindHeader(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.Headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return std::nullopt;
}

// Copies the head's items into the request; false when the target is not a path.
bool FillFromHead(const HeadParser& parser, tcp::socket& socket, HttpRequest& request) {
  const auto& head = parser.get();
  request.Method = std::string(head.method_string());
  request.RawTarget = std::string(head.target());
  request.HttpVersion =
      "HTTP/" + std::to_string(head.version() / 10) + "." + std::to_string(head.version() % 10);
  for (const auto& field : head) {
    request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.Host = request.Header("Host");
  request.Referer = request.Header("Referer");
  request.UserAgent = request.Header("User-Agent");
  request.ContentType = request.Header("Content-Type");
  if (parser.content_length()) request.ContentLength = *parser.content_length();

  beast::error_code ec;
  tcp::endpoint remote = socket.remote_endpoint(ec);
  request.RemoteAddress = DottedAddress(remote.address());
  request.RemotePort = remote.port();
  tcp::endpoint local = socket.local_endpoint(ec);
  request.LocalAddress = DottedAddress(local.address());
  request.LocalPort = local.port();

  std::optional<std::string> target = OriginFormTarget(request.RawTarget);
  if (!target) return false;
  std::size_t question = target->find('?');
  request.Path = DecodeRequestPath(std::string_view(*target).substr(0, question));
  if (question != std::string::npos) request.Query = target->substr(question + 1);
  return true;
}

class Session {
 public:
  Session(tcp::socket& socket, int stopFd, const RequestHandler& handler, const HttpLimits& limits)
      : socket_(socket),
        stream_(socket, stopFd),
        handler_(handler),
        limits_(limits),
        buffer_(limits.MaxHeaderBytes + kReadBufferSlack) {}

  void Run() {
    stream_.SetIdleTimeout(limits_.IdleTimeout);
    stream_.SetDeadline(HttpStream::Clock::now() + limits_.RequestTimeout);
    if (ReadAndAnswer()) CloseGracefully();
    beast::error_code ec;
    socket_.close(ec);
  }

 private:
  // Reads the request, runs the handler and writes the answer; false when the connection is to
  // be dropped at once.
  bool ReadAndAnswer() {
    HeadParser head;
    head.header_limit(static_cast<std::uint32_t>(limits_.MaxHeaderBytes));
    // Uploads may be of any size; form bodies get their own bound below.
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code ec;
    http::read_header(stream_, buffer_, head, ec);
    if (ec) return RefuseUnreadable(ec);

    HttpRequest request;
    if (!FillFromHead(head, socket_, request)) return Refuse(request, 400, "Bad Request");
    if (request.Method != "GET" && request.Method != "POST" && request.Method != "HEAD") {
      return Refuse(request, 501, "Not Implemented");
    }
    if (!TakeCredentials(request))
      return request.CredentialsPresent && Refuse(request, 400, "Bad Request");
    bool sendContinue = EqualsNoCase(request.Header("Expect"), "100-continue");

    std::optional<StreamParser> streamParser;
    StreamedBody noBody(stream_, buffer_, nullptr, 0, false);
    std::optional<StreamedBody> body;
    if (IsFormContentType(request.ContentType)) {
      if (!ReadForm(head, request, sendContinue)) return true;
      request.Body = &noBody;
    } else {
      if (head.chunked()) return Refuse(request, 411, "Length Required");
      request.Params = SplitParams(request.Query);
      streamParser.emplace(std::move(head));
      streamParser->body_limit(std::numeric_limits<std::uint64_t>::max());
      body.emplace(stream_, buffer_, &*streamParser, request.ContentLength.value_or(0),
                   sendContinue);
      request.Body = &*body;
    }
    stream_.ClearDeadline();
    return RunHandler(request);
  }

  // Basic credentials into the request. False when the request must not reach the handler: an
  // unknown scheme (CredentialsPresent stays false: the connection is dropped without an answer)
  // or an unreadable Basic token (CredentialsPresent true: answered 400).
  bool TakeCredentials(HttpRequest& request) {
    std::optional<std::string> found = FindHeader(request, "Authorization");
    if (!found) return true;
    AuthorizationResult auth = ParseAuthorization(*found);
    if (auth.Kind == AuthorizationKind::OtherScheme) return false;
    request.CredentialsPresent = true;
    if (auth.Kind == AuthorizationKind::Malformed) return false;
    request.UserName = std::move(auth.Credentials.UserName);
    request.Password = std::move(auth.Credentials.Password);
    return true;
  }

  // Reads a whole form body (bounded in size and by the request deadline) and puts its parameters
  // before those of the query. False when the request was answered with an error.
  bool ReadForm(HeadParser& head, HttpRequest& request, bool sendContinue) {
    if (head.content_length() && *head.content_length() > limits_.MaxFormBodyBytes) {
      Refuse(request, 413, "Payload Too Large");
      return false;
    }
    if (sendContinue && !head.is_done() && !stream_.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) {
      return false;
    }
    http::request_parser<http::string_body> form(std::move(head));
    form.body_limit(limits_.MaxFormBodyBytes);
    beast::error_code ec;
    http::read(stream_, buffer_, form, ec);
    if (ec == http::error::body_limit) {
      Refuse(request, 413, "Payload Too Large");
      return false;
    }
    if (ec) {
      RefuseUnreadable(ec);
      return false;
    }
    request.FormBody = std::move(form.get().body());
    request.Params = SplitParams(request.FormBody);
    std::vector<std::string> query = SplitParams(request.Query);
    request.Params.insert(request.Params.end(), query.begin(), query.end());
    return true;
  }

  bool RunHandler(HttpRequest& request) {
    ConnectionSink sink(stream_);
    HttpResponse response;
    try {
      handler_(request, response, sink);
    } catch (const std::exception& failure) {
      return !sink.Used() && WriteAnswer(stream_, request, ErrorAnswer(500, failure.what()));
    } catch (...) {
      return !sink.Used() &&
             WriteAnswer(stream_, request, ErrorAnswer(500, "Internal Server Error"));
    }
    if (response.Streamed) return sink.Used();
    return WriteAnswer(stream_, request, response);
  }

  // Answers a head that could not be read: the client that went away or a stop gets nothing.
  bool RefuseUnreadable(const beast::error_code& ec) {
    HttpRequest request;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return Refuse(request, 431, "Request Header Fields Too Large");
    }
    if (ec == beast::error::timeout) return Refuse(request, 408, "Request Timeout");
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == boost::asio::error::operation_aborted ||
        ec.category() == boost::system::system_category()) {
      return false;
    }
    return Refuse(request, 400, "Bad Request");
  }

  bool Refuse(const HttpRequest& request, int status, std::string text) {
    stream_.ClearDeadline();
    stream_.SetIdleTimeout(kRefusalWriteTime);
    return WriteAnswer(stream_, request, ErrorAnswer(status, std::move(text)));
  }

  // Ends the sending side and reads what the client still sends for a short while, so that an
  // unread request body does not make the kernel reset the connection before the client has
  // read the answer.
  void CloseGracefully() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    stream_.SetDeadline(HttpStream::Clock::now() + kLingerTime);
    char scratch[16 * 1024];
    while (!ec) stream_.read_some(boost::asio::buffer(scratch), ec);
  }

  tcp::socket& socket_;
  HttpStream stream_;
  const RequestHandler& handler_;
  const HttpLimits& limits_;
  beast::flat_buffer buffer_;
};

}  // namespace

void ServeConnection(tcp::socket& socket, int stopFd, const RequestHandler& handler,
                     const HttpLimits& limits) {
  beast::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return;
  Session(socket, stopFd, handler, limits).Run();
}

}  // namespace quelvane
