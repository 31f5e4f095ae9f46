#pragma once

#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <cstddef>

namespace quelvane {

// A connected socket for Beast's synchronous algorithms whose every wait ends at a deadline, after
// an idle time, or when the server stops (its stop descriptor becomes readable).
class HttpStream {
 public:
  using Clock = std::chrono::steady_clock;

  HttpStream(boost::asio::ip::tcp::socket& socket, int stopFd);

  // Reads and writes fail with beast::error::timeout once `deadline` has passed.
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  void ClearDeadline() { deadline_ = Clock::time_point::max(); }
  // Reads and writes fail with beast::error::timeout when one wait lasts longer.
  void SetIdleTimeout(std::chrono::milliseconds idle) { idle_ = idle; }

  // Waits until the socket is ready for `events` (POLLIN, POLLOUT); false with `ec` set when the
  // deadline, the idle time or a stop came first.
  bool Wait(short events, boost::beast::error_code& ec);

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    for (;;) {
      std::size_t n = socket_.read_some(buffers, ec);
      if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) return n;
      if (!Wait(POLLIN, ec)) return 0;
    }
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    for (;;) {
      std::size_t n = socket_.write_some(buffers, ec);
      if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) return n;
      if (!Wait(POLLOUT, ec)) return 0;
    }
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // Writes all of `bytes`; false when the connection failed, timed out or the server stops.
  bool WriteAll(std::string_view bytes);
  // True while the peer has not closed or reset the connection and no write failed.
  bool PeerConnected();
  int NativeHandle() { return socket_.native_handle(); }
  void MarkFailed() { failed_ = true; }

 private:
  boost::asio::ip::tcp::socket& socket_;
  int stopFd_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::chrono::milliseconds idle_{std::chrono::milliseconds::max()};
  bool failed_ = false;
};

}  // namespace quelvane
