/*
 * Reads, edits and writes profile files of "[section]" headers and key=value lines, keeping every
 * line in file order so that a rewrite changes only what was edited. Parse splits the bytes into
 * lines and builds sections. Each section holds its lines and a lower-case key index, and the file
 * holds a lower-case section index; every erase must be followed by a reindex because both indexes
 * store vector positions. Names and values pass through EscapeIniText on output and
 * UnescapeIniText on input. Load and Save wrap Parse and Serialize with POSIX file calls.
 */
#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "TextRules.h"

namespace quelvane {

namespace {

constexpr std::string_view kEscapeMarker = "%%";
constexpr std::string_view kBlanks = " \t";

// Only spaces and tabs are trimmed; an all-blank or empty text gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// These are the bytes that must appear as "%XX" inside an escaped body. DecodeBody rejects them
// raw, so only bodies this writer produced decode.
bool IsEscapedInBody(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("%=[];#").find(static_cast<char>(c)) != std::string_view::npos;
}

bool NeedsEscape(std::string_view text, bool isKey) {
  if (text.empty()) return false;
  // A stored text starting with "%%" must be escaped itself, otherwise UnescapeIniText would try
  // to decode it on the next read.
  if (text.front() == ' ' || text.back() == ' ' || text.starts_with(kEscapeMarker)) return true;
  for (unsigned char c : text) {
    if (IsControl(c)) return true;
  }
  // Values may hold "=", "[", ";" or "#" raw: Parse splits a line only at its first "=", and it
  // tests the whole line for comments and headers before any key.
  if (!isKey) return false;
  return text.find('=') != std::string_view::npos || text.front() == '[' || text.front() == ';' ||
         text.front() == '#';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text an escaped body stands for, or nullopt when the body is not one this writer makes.
std::optional<std::string> DecodeBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c != '%') {
      if (IsEscapedInBody(c)) return std::nullopt;
      out.push_back(body[i]);
      continue;
    }
    // Every "%" needs two more bytes. For example, body "%2" (size 2) fails here, while "%20"
    // (size 3) passes.
    if (i + 2 >= body.size()) return std::nullopt;
    const int high = HexDigit(body[i + 1]);
    const int low = HexDigit(body[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    // The loop's ++i then moves past the second hex digit.
    i += 2;
  }
  return out;
}

std::optional<long long> ParseInteger(std::string_view text) {
  text = Trim(text);
  long long value = 0;
  int base = 10;
  // The prefix is taken only when digits follow it, so a bare "0x" stays decimal and fails in
  // from_chars.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // from_chars accepts a leading "-" but not "+". Once the "+" is removed, "+-5" would otherwise
    // parse as -5.
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  // In base 16, from_chars would accept "-1A" after "0x", so a sign after the prefix is rejected
  // here.
  if (text.empty() || (base == 16 && text[0] == '-')) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Trailing bytes fail the whole value, so "12abc" gives nullopt rather than 12. An out-of-range
  // number fails through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  // A final "\n" adds no empty last line because the loop stops once the bytes run out. A lone
  // "\r" before each "\n" is dropped so CR LF files split the same way.
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::string ErrnoText(const std::string& what, const std::string& path) {
  // Must be called right after the failing call, before anything else can change errno.
  return what + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

std::string EscapeIniText(std::string_view text, bool isKey) {
  // Example: " a" starts with a space, so it is written as "%%" + "%20" + "a" = "%%%20a".
  // DecodeBody turns that back into " a".
  if (!NeedsEscape(text, isKey)) return std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kEscapeMarker);
  for (unsigned char c : text) {
    if (IsEscapedInBody(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string UnescapeIniText(std::string_view stored) {
  if (!stored.starts_with(kEscapeMarker)) return std::string(stored);
  auto decoded = DecodeBody(stored.substr(kEscapeMarker.size()));
  // A "%%" text that is not well-formed is returned unchanged, so foreign values such as "%%abc="
  // survive a read.
  return decoded ? std::move(*decoded) : std::string(stored);
}

IniFile IniFile::Parse(std::string_view bytes) {
  IniFile ini;
  Section* current = nullptr;
  for (std::string_view line : SplitLines(bytes)) {
    const std::string_view content = Trim(line);
    if (content.empty()) continue;
    if (content.front() == '[') {
      // The name is cut from the raw line after its first "[". With a closing "]" it is not
      // trimmed, so "[ A ]" names the section " A ".
      std::string_view name = line.substr(line.find('[') + 1);
      const auto close = name.rfind(']');
      name = close == std::string_view::npos ? Trim(name) : name.substr(0, close);
      // current points into sections_. It stays valid only because it is reassigned after each
      // SectionFor, which may reallocate the vector.
      current = &ini.SectionFor(UnescapeIniText(name));
      continue;
    }
    const auto equals = line.find('=');
    const bool comment = content.front() == ';' || content.front() == '#';
    // Before the first header, every non-empty line, key lines included, is kept verbatim as
    // preamble and is not readable as a key.
    if (!current) {
      ini.preamble_.emplace_back(line);
    } else if (comment || equals == std::string_view::npos) {
      current->lines.push_back({false, {}, std::string(line)});
    } else {
      const std::string key = UnescapeIniText(Trim(line.substr(0, equals)));
      // The first value wins. The later duplicate line is dropped entirely, so Serialize does not
      // write it back.
      if (FindKey(*current, key)) continue;
      // The index stores the position the line is about to take, i.e. the current size.
      current->keyIndex.emplace(AsciiLower(key), current->lines.size());
      // The value is not trimmed; spaces after "=" stay part of it.
      current->lines.push_back({true, key, UnescapeIniText(line.substr(equals + 1))});
    }
  }
  return ini;
}

std::optional<IniFile> IniFile::Load(const std::string& path, std::string* err) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error and yields an empty IniFile, so callers can Load, edit and
    // Save a file that does not exist yet.
    if (errno == ENOENT) return IniFile();
    if (err) *err = ErrnoText("cannot read", path);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // Interrupted reads are retried; n == 0 is end of file and ends the loop through the branch
    // below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && err) *err = ErrnoText("cannot read", path);
      close(fd);
      if (n < 0) return std::nullopt;
      return Parse(bytes);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const auto& line : preamble_) out.append(line).push_back('\n');
  for (const auto& section : sections_) {
    // The blank line goes only between blocks, so a file with no preamble does not start with an
    // empty line.
    if (!out.empty()) out.push_back('\n');
    out.append("[").append(EscapeIniText(section.name, false)).append("]\n");
    for (const auto& line : section.lines) {
      if (line.isKey) {
        out.append(EscapeIniText(line.key, true))
            .append("=")
            .append(EscapeIniText(line.value, false));
      } else {
        // Comment and other non-key lines are written back exactly as read.
        out.append(line.value);
      }
      out.push_back('\n');
    }
  }
  return out;
}

bool IniFile::Save(const std::string& path, bool privateFile, std::string* err) const {
  const std::string bytes = Serialize();
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the six X's in temp with a unique name in the target's folder, so the rename
  // below stays within one file system.
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    if (err) *err = ErrnoText("cannot write", path);
    return false;
  }
  bool ok = fchmod(fd, privateFile ? 0600 : 0644) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A write can be partial; the loop continues from done until every byte is written or a call
    // fails.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the replaced file is never seen half
  // written.
  ok = ok && fsync(fd) == 0;
  // close runs even after an earlier failure so the descriptor is always released.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (err) *err = ErrnoText("cannot write", path);
  // On any failure the temporary file is removed and the existing file at path is left as it was.
  unlink(temp.c_str());
  return false;
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* found = FindSection(section)) {
    for (const auto& line : found->lines) {
      if (line.isKey) names.push_back(line.key);
    }
  }
  return names;
}

bool IniFile::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  // Goes through Read, so the value is copied just to test for presence.
  return Read(section, key).has_value();
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return std::nullopt;
  const Line* line = FindKey(*found, key);
  if (!line) return std::nullopt;
  return line->value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  auto value = Read(section, key);
  return value ? std::move(*value) : std::string(def);
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key,
                               long long def) const {
  const auto value = Read(section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const auto value = Read(section, key);
  if (!value) return def;
  const auto number = ParseInteger(*value);
  // Only integers count; "true" or "yes" give def.
  return number ? *number != 0 : def;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section& target = SectionFor(section);
  // Replacing keeps the key's stored spelling and its position, even when key differs in case.
  if (const auto it = target.keyIndex.find(AsciiLower(key)); it != target.keyIndex.end()) {
    target.lines[it->second].value = std::string(value);
    return;
  }
  target.keyIndex.emplace(AsciiLower(key), target.lines.size());
  // A new key goes at the end of the section, after any trailing comment lines.
  target.lines.push_back({true, std::string(key), std::string(value)});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* target = FindSection(section);
  if (!target) return;
  const auto it = target->keyIndex.find(AsciiLower(key));
  if (it == target->keyIndex.end()) return;
  target->lines.erase(target->lines.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts later lines down by one, so every stored position after the removed line is
  // stale until the index is rebuilt.
  Reindex(*target);
}

void IniFile::EraseSection(std::string_view section) {
  const auto it = sectionIndex_.find(AsciiLower(section));
  if (it == sectionIndex_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Same as Reindex: section positions after the erased one have shifted.
  ReindexSections();
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  const auto it = sectionIndex_.find(AsciiLower(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  const auto it = sectionIndex_.find(AsciiLower(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section& IniFile::SectionFor(std::string_view name) {
  if (Section* found = FindSection(name)) return *found;
  // New sections are appended, and push_back may reallocate sections_. A Section reference is
  // valid only until the next section is added or erased.
  sectionIndex_.emplace(AsciiLower(name), sections_.size());
  sections_.push_back({std::string(name), {}, {}});
  return sections_.back();
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::string_view key) {
  const auto it = section.keyIndex.find(AsciiLower(key));
  return it == section.keyIndex.end() ? nullptr : &section.lines[it->second];
}

void IniFile::Reindex(Section& section) {
  section.keyIndex.clear();
  for (std::size_t i = 0; i < section.lines.size(); ++i) {
    if (section.lines[i].isKey) section.keyIndex.emplace(AsciiLower(section.lines[i].key), i);
  }
}

void IniFile::ReindexSections() {
  sectionIndex_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    sectionIndex_.emplace(AsciiLower(sections_[i].name), i);
  }
}

}  // namespace quelvane
