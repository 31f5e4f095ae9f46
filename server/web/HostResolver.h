#pragma once

#include <string>
#include <vector>

namespace quelvane {

// Name resolution of host rules.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // Every IPv4 address of `name` as dotted text; empty when the name cannot be resolved.
  virtual std::vector<std::string> ResolveIPv4(const std::string& name) = 0;
};

// The system's resolver (getaddrinfo).
HostResolver& SystemHostResolver();

}  // namespace quelvane
