#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "web/HttpServer.h"

namespace quelvane {

// Serves the one request of a freshly accepted connection and closes it. Every wait ends when
// `stopFd` becomes readable.
void ServeConnection(boost::asio::ip::tcp::socket& socket, int stopFd,
                     const RequestHandler& handler, const HttpLimits& limits);

}  // namespace quelvane
