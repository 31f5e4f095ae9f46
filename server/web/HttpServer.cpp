/*
 * Runs a blocking, thread-per-connection HTTP server. Start opens a listening socket and an
 * eventfd stop signal. One accept thread polls both and hands each accepted socket to its own
 * thread running ServeConnection, or refuses it with a 503 once MaxConnections threads are active.
 * Connection threads sit in a list under Mutex, each with a Done flag. The accept loop joins
 * finished threads about once a second, and Stop joins them all. Stop writes to the eventfd, which
 * wakes the accept thread and every connection waiting on StopFd, then releases the acceptor and
 * the descriptor.
 */
#include "web/HttpServer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "web/HttpAnswer.h"
#include "web/HttpSession.h"

namespace quelvane {
namespace {

using tcp = boost::asio::ip::tcp;

// The thread sets Done as its last step, so JoinFinished only joins threads that are about to end.
// The thread and the list share ownership of the flag.
struct Connection {
  std::thread Thread;
  std::shared_ptr<std::atomic<bool>> Done;
};

// Writing to a peer that has gone raises SIGPIPE in the writing thread (sendfile has no flag to
// prevent it); blocked here, the write just fails with EPIPE.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Turns a client away without a thread: one non-blocking write of a 503 answer, then close.
void RefuseBusy(tcp::socket& socket) {
  // Content-Length 20 is the byte count of "Service Unavailable\n".
  const std::string answer = ResponseHead(503, {{"Content-Type", "text/plain; charset=utf-8"},
                                                {"Content-Length", "20"},
                                                {"Retry-After", "5"}}) +
                             "Service Unavailable\n";
  ::send(socket.native_handle(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

}  // namespace

struct HttpServer::Impl {
  RequestHandler Handler;
  HttpLimits Limits;
  boost::asio::io_context Io;
  std::optional<tcp::acceptor> Acceptor;
  int StopFd = -1;
  std::thread AcceptThread;
  std::mutex Mutex;
  std::list<Connection> Connections;
  std::atomic<std::size_t> Active{0};
  std::atomic<bool> Running{false};
  std::uint16_t Port = 0;

  bool Listen(const std::string& address, std::uint16_t port, std::string* err);
  void AcceptLoop();
  bool WaitForClient();
  void Spawn(tcp::socket socket);
  void JoinFinished(bool all);
};

bool HttpServer::Impl::Listen(const std::string& address, std::uint16_t port, std::string* err) {
  boost::system::error_code ec;
  auto fail = [&](const std::string& why) {
    if (err) *err = "cannot listen on " + address + ":" + std::to_string(port) + ": " + why;
    Acceptor.reset();
    return false;
  };
  boost::asio::ip::address ip = boost::asio::ip::make_address(address, ec);
  if (ec) return fail("invalid address");
  tcp::endpoint endpoint(ip, port);
  // Created close-on-exec so that child processes (CGI programs) never hold the port.
  int fd = ::socket(ip.is_v4() ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::strerror(errno));
  Acceptor.emplace(Io);
  Acceptor->assign(endpoint.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return fail(ec.message());
  }
  // Lets a restarted server bind the port while earlier connections on it are still in TIME_WAIT.
  Acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) Acceptor->bind(endpoint, ec);
  if (!ec) Acceptor->listen(SOMAXCONN, ec);
  if (!ec) Acceptor->non_blocking(true, ec);
  if (ec) return fail(ec.message());
  // Reads back the real port, which matters when the kernel chose it because port 0 was passed.
  Port = Acceptor->local_endpoint().port();
  return true;
}

// Waits for a pending client; false when the server stops.
bool HttpServer::Impl::WaitForClient() {
  for (;;) {
    pollfd fds[2] = {{Acceptor->native_handle(), POLLIN, 0}, {StopFd, POLLIN, 0}};
    // The one-second timeout lets finished threads be joined even when no client arrives.
    int ready = ::poll(fds, 2, 1000);
    // Stop is checked first, so a stop request wins over a pending client.
    if (fds[1].revents != 0) return false;
    JoinFinished(false);
    if (ready > 0 && fds[0].revents != 0) return true;
  }
}

void HttpServer::Impl::AcceptLoop() {
  while (WaitForClient()) {
    // The listener is non-blocking, so a client that vanished between poll and accept gives an
    // error and the loop continues.
    int fd = ::accept4(Acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the open connections a moment to finish instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pollfd stop = {StopFd, POLLIN, 0};
        ::poll(&stop, 1, 100);
      }
      continue;
    }
    tcp::socket socket(Io);
    boost::system::error_code ec;
    socket.assign(Acceptor->local_endpoint().protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    // The limit is checked after accepting, so a refused client gets an answer instead of waiting
    // in the backlog.
    if (Active.load() >= Limits.MaxConnections) {
      RefuseBusy(socket);
      continue;
    }
    Spawn(std::move(socket));
  }
}

void HttpServer::Impl::Spawn(tcp::socket socket) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Active is incremented before the thread starts, so the next limit check already counts this
  // connection.
  ++Active;
  try {
    std::thread thread([this, done, s = std::move(socket)]() mutable {
      BlockSigpipe();
      try {
        ServeConnection(s, StopFd, Handler, Limits);
      } catch (...) {
        // A failure ends this connection only; the server goes on.
      }
      // Active is decremented before Done is set, so the slot frees as soon as the connection has
      // been served.
      --Active;
      done->store(true);
    });
    std::lock_guard lock(Mutex);
    Connections.push_back({std::move(thread), done});
  } catch (const std::system_error&) {
    --Active;
  }
}

void HttpServer::Impl::JoinFinished(bool all) {
  std::list<Connection> finished;
  {
    std::lock_guard lock(Mutex);
    for (auto it = Connections.begin(); it != Connections.end();) {
      auto next = std::next(it);
      // splice moves list nodes without copying them. The joins happen after the lock is released,
      // so Spawn is never held up by a join.
      if (all || it->Done->load()) finished.splice(finished.end(), Connections, it);
      it = next;
    }
  }
  for (Connection& connection : finished) connection.Thread.join();
}

HttpServer::HttpServer(RequestHandler handler, HttpLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->Handler = std::move(handler);
  impl_->Limits = limits;
}

HttpServer::~HttpServer() {
  // Stopping here joins every thread, so none of them still uses Impl after destruction, and no
  // joinable std::thread is destroyed.
  Stop();
}

bool HttpServer::Start(const std::string& address, std::uint16_t port, std::string* err) {
  if (impl_->Running) {
    if (err) *err = "the server is already running";
    return false;
  }
  // On failure, Listen has already reset the acceptor and set the error text.
  if (!impl_->Listen(address, port, err)) return false;
  impl_->StopFd = ::eventfd(0, EFD_CLOEXEC);
  if (impl_->StopFd < 0) {
    if (err) *err = std::string("cannot create the stop signal: ") + std::strerror(errno);
    impl_->Acceptor.reset();
    return false;
  }
  impl_->Running = true;
  // The thread captures `this`, so the server must outlive it; Stop and the destructor join it.
  impl_->AcceptThread = std::thread([this] {
    BlockSigpipe();
    impl_->AcceptLoop();
  });
  return true;
}

void HttpServer::Stop() {
  if (!impl_->Running) return;
  std::uint64_t one = 1;
  // The stop descriptor stays readable, so every wait of every connection ends at once.
  [[maybe_unused]] ssize_t written = ::write(impl_->StopFd, &one, sizeof one);
  // The accept thread is joined first, so no new connection can be added while the list is being
  // joined.
  impl_->AcceptThread.join();
  impl_->JoinFinished(true);
  impl_->Acceptor.reset();
  ::close(impl_->StopFd);
  // Resetting StopFd to -1 lets a later Start create a fresh stop signal.
  impl_->StopFd = -1;
  impl_->Running = false;
}

std::uint16_t HttpServer::Port() const {
  return impl_->Port;
}

bool HttpServer::Running() const {
  return impl_->Running;
}

}  // namespace quelvane
