/*
 * Looks up IPv4 addresses through getaddrinfo, asking only for stream-socket IPv4 entries, and
 * returns each distinct address once as dotted text, in the resolver's order. SystemHostResolver
 * hands out one shared instance.
 */
#include "web/HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace quelvane {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

class SystemResolver final : public HostResolver {
 public:
  std::vector<std::string> ResolveIPv4(const std::string& name) override {
    std::vector<std::string> addresses;
    if (name.empty()) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup returns the same empty list as an empty name, so callers cannot tell these
    // two cases apart.
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
    // From here on, the deleter frees the result list on every return path.
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    for (const addrinfo* item = found; item != nullptr; item = item->ai_next) {
      if (item->ai_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
      if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
      // The same address can appear in several entries. This linear search keeps its first
      // occurrence and drops later ones.
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
        addresses.emplace_back(text);
      }
    }
    return addresses;
  }
};

}  // namespace

HostResolver& SystemHostResolver() {
  // This is a function-local static: it is built on the first call, its initialisation is
  // thread-safe, and every call gets the same object.
  static SystemResolver resolver;
  return resolver;
}

}  // namespace quelvane
