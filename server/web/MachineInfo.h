#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelvane {

// What the top level's information box tells about the machine the server runs on.
struct MachineInfo {
  std::string HostName;
  std::string OsText;  // e.g. "Debian GNU/Linux 12 (bookworm)"; empty when unknown
  std::uint64_t MemoryBytes = 0;
};

// The PRETTY_NAME of an os-release file's text (quotes and shell escapes removed), else empty.
std::string PrettyNameOfOsRelease(std::string_view content);

// The system's name and version from /etc/os-release (or /usr/lib/os-release), else empty.
std::string OperatingSystemText();

// The machine's host name as the network stack reports it, else empty.
std::string MachineHostName();

// The total physical memory in bytes, or 0 when it cannot be read.
std::uint64_t TotalMemoryBytes();

MachineInfo ReadMachineInfo();

}  // namespace quelvane
