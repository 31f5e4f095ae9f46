/*
 * Adapts a non-blocking socket to Beast's synchronous read and write calls. read_some and
 * write_some retry through Wait after would_block. Wait polls the socket together with the stop
 * descriptor and ends at whichever limit comes first. WriteAll and PeerConnected share a sticky
 * failed flag.
 */
#include "web/HttpStream.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>

namespace quelvane {

namespace beast = boost::beast;

HttpStream::HttpStream(boost::asio::ip::tcp::socket& socket, int stopFd)
    : socket_(socket), stopFd_(stopFd) {}

bool HttpStream::Wait(short events, beast::error_code& ec) {
  using std::chrono::milliseconds;
  for (;;) {
    // Takes the shorter of the idle time and the time left. With an idle time of 60 s and the
    // deadline 12.5 s away, poll waits 12500 ms; a passed deadline polls with zero.
    milliseconds wait = idle_;
    if (deadline_ != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
      wait = std::min(wait, std::max(left, milliseconds(0)));
    }
    // -1 waits without end; the cap keeps the count inside an int.
    int timeout = wait == milliseconds::max()
                      ? -1
                      : static_cast<int>(std::min<std::int64_t>(wait.count(), 1 << 30));
    pollfd fds[2] = {{socket_.native_handle(), events, 0}, {stopFd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ec = beast::error_code(errno, boost::system::system_category());
      return false;
    }
    // The stop descriptor is checked first, so a stop ends the wait even when the socket is also
    // ready.
    if (fds[1].revents != 0) {
      ec = boost::asio::error::operation_aborted;
      return false;
    }
    if (ready == 0) {
      ec = beast::error::timeout;
      return false;
    }
    return true;
  }
}

bool HttpStream::WriteAll(std::string_view bytes) {
  if (failed_) return false;
  beast::error_code ec;
  boost::asio::write(*this, boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec) failed_ = true;
  return !failed_;
}

bool HttpStream::PeerConnected() {
  if (failed_) return false;
  pollfd fd = {socket_.native_handle(), POLLRDHUP, 0};
  if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
  return true;
}

}  // namespace quelvane
