/*
 * Gathers the host name, the operating system's name and the total memory for the information box.
 * Each reader falls back to empty or zero on its own, so one failing source still leaves the
 * others filled. PrettyNameOfOsRelease parses text that the file reading hands it, so it works on
 * any content.
 */
#include "web/MachineInfo.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace quelvane {

namespace {

// A shell-style value: a quoted one loses its quotes, and inside double quotes a backslash
// keeps only the character after it.
std::string UnquoteValue(std::string_view value) {
  // Values that are unquoted or unbalanced, such as "abc or a lone quote, are returned unchanged.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front()) {
    return std::string(value);
  }
  const bool doubleQuoted = value.front() == '"';
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // For example, "A \"B\"" gives A "B"; inside single quotes, backslashes are kept.
    if (doubleQuoted && value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::string PrettyNameOfOsRelease(std::string_view content) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string result;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A later PRETTY_NAME line overrides an earlier one.
    if (line.starts_with(kKey)) result = UnquoteValue(line.substr(kKey.size()));
  }
  return result;
}

std::string OperatingSystemText() {
  // The first file that opens is used even when it has no PRETTY_NAME; the second file is not
  // tried then.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::ostringstream content;
    content << file.rdbuf();
    return PrettyNameOfOsRelease(content.str());
  }
  return {};
}

std::string MachineHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last zero, so the name stays terminated even
  // when it is truncated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::uint64_t TotalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // The product is taken in 64 bits, so it cannot overflow where long is 32 bits.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

MachineInfo ReadMachineInfo() {
  return {MachineHostName(), OperatingSystemText(), TotalMemoryBytes()};
}

}  // namespace quelvane
