/*
 * Converts request paths between URL form and local form, and decides whether a path lies inside
 * the configured roots, a ";"-separated list in which an empty list means the whole machine. The
 * root checks build on shared helpers: AnySegment splits a path on "/" for the ".." and
 * hidden-name tests, ForEachRoot walks the trimmed root entries, LiesIn compares whole folder
 * names, and ResolveDeepest resolves symlinks through the given FileSystem. IsInRootsResolved runs
 * the textual check first and only then compares resolved paths, so a path must pass both.
 */
#include "web/Paths.h"

#include <algorithm>
#include <optional>

#include "TextRules.h"

namespace quelvane {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of "%XX" at text[i], or -1 when XX is missing or not hexadecimal.
int EscapedByte(std::string_view text, std::size_t i) {
  // Both digits must lie inside the text: for "%4" at the end, i + 2 reaches the size and -1
  // results.
  if (i + 2 >= text.size()) return -1;
  const int high = HexValue(text[i + 1]);
  const int low = HexValue(text[i + 2]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

bool IsPlainByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '@' || c == '_';
}

// Comparing with a trailing slash on both sides matches whole names: "/srv/database/" does not
// start with "/srv/data/", while "/srv/data" itself does.
std::string WithSlash(std::string_view text) {
  std::string result(text);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

template <typename Test>
bool AnySegment(std::string_view path, Test test) {
  std::size_t start = 0;
  // The "<=" also tests the empty segment after a trailing slash, so "/a/" yields "", "a" and "".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (test(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool HasDotDotSegment(std::string_view path) {
  return AnySegment(path, [](std::string_view segment) { return segment == ".."; });
}

// Whether `path` is the folder `root` or lies below it; neither side is trimmed, so the folder
// "/srv/data " is not the root "/srv/data".
bool LiesIn(std::string_view path, std::string_view root) {
  return WithSlash(path).starts_with(WithSlash(root));
}

// The path with its symlinks resolved. A path that does not exist yet is its deepest existing
// folder resolved plus the rest; a link that cannot be resolved (dangling) gives nothing, since
// creating a file through it would land wherever it points.
std::optional<std::string> ResolveDeepest(std::string_view path, const FileSystem& fs) {
  std::string current(path);
  std::string rest;
  while (!current.empty()) {
    if (std::optional<std::string> real = fs.RealPath(current)) {
      // The resolved folder's trailing slash is dropped before the rest, which starts with "/", is
      // appended, so no "//" appears.
      if (!rest.empty() && !real->empty() && real->back() == '/') real->pop_back();
      return *real + rest;
    }
    if (fs.IsLink(current)) return std::nullopt;
    const std::size_t slash = current.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    // For example, for "/srv/data/new/f.txt" with only "/srv/data" existing, rest grows to
    // "/new/f.txt", and the result is the resolved "/srv/data" plus that rest.
    rest = current.substr(slash) + rest;
    current.resize(slash);
  }
  // Reached when even the first segment is missing: for "/x" with no "/x", current becomes empty
  // and the result is rest alone.
  return fs.RealPath("/").has_value() ? std::optional<std::string>(rest) : std::nullopt;
}

template <typename Visit>
void ForEachRoot(std::string_view roots, Visit visit) {
  std::size_t start = 0;
  // With "<", a trailing ";" adds no empty entry; empty and blank entries are skipped as well.
  while (start < roots.size()) {
    std::size_t end = roots.find(';', start);
    if (end == std::string_view::npos) end = roots.size();
    const std::string_view entry = TrimControls(roots.substr(start, end - start));
    if (!entry.empty()) visit(entry);
    start = end + 1;
  }
}

}  // namespace

std::string UrlEncodePath(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // For example, "a b#" becomes "a+b%23"; the hex letters come out in capitals.
    if (IsPlainByte(c) || c == '/') {
      result += ch;
    } else if (c == ' ') {
      result += '+';
    } else {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

std::string UrlDecodePath(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      result += ' ';
    } else if (c == '%') {
      const int byte = EscapedByte(text, i);
      // "%00" adds nothing, while a "%" without two hex digits adds byte 14. In both cases the two
      // characters after the "%" are skipped, so in "%zz" the "zz" is consumed.
      if (byte != 0) result += static_cast<char>(byte < 0 ? 14 : byte);
      i += 2;
    } else {
      result += c;
    }
  }
  return result;
}

std::string DecodeRequestPath(std::string_view raw) {
  std::string result;
  result.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+') {
      result += ' ';
    } else if (c == '%') {
      const int byte = EscapedByte(raw, i);
      // Unlike UrlDecodePath, both "%00" and an invalid escape add nothing here; the two following
      // characters are skipped in each case.
      if (byte > 0) result += static_cast<char>(byte);
      i += 2;
    } else {
      result += c;
    }
  }
  return result;
}

std::string LocalRequestPath(std::string_view requestPath) {
  // All leading slashes are removed: "//a/b" gives "a/b", and "/" gives empty.
  const std::size_t first = requestPath.find_first_not_of('/');
  return first == std::string_view::npos ? std::string() : std::string(requestPath.substr(first));
}

std::string LinkOf(std::string_view localPath) {
  // A leading slash is added only when one is missing.
  if (localPath.empty() || localPath.front() != '/') return "/" + UrlEncodePath(localPath);
  return UrlEncodePath(localPath);
}

bool HasHiddenSegment(std::string_view path) {
  return AnySegment(path, [](std::string_view segment) { return segment.starts_with('.'); });
}

bool IsTopLevel(std::string_view path) {
  return path.empty() || path == "/";
}

bool IsInRoots(std::string_view path, std::string_view roots) {
  // LiesIn compares text only, so "/srv/data/../etc" would pass it; any ".." segment is therefore
  // refused first.
  if (HasDotDotSegment(path)) return false;
  bool inside = false;
  ForEachRoot(roots, [&](std::string_view entry) { inside = inside || LiesIn(path, entry); });
  return inside;
}

bool IsInRootsResolved(std::string_view path, std::string_view roots, const FileSystem& fs) {
  if (!IsInRoots(path, roots)) return false;
  const std::optional<std::string> real = ResolveDeepest(path, fs);
  if (!real) return false;
  bool inside = false;
  // A root whose real path cannot be read never counts; the path counts as soon as it lies in any
  // resolved root.
  ForEachRoot(roots, [&](std::string_view entry) {
    if (inside) return;
    const std::optional<std::string> realRoot = fs.RealPath(std::string(entry));
    inside = realRoot && LiesIn(*real, *realRoot);
  });
  return inside;
}

bool IsWholeMachine(std::string_view roots) {
  const std::string_view trimmed = TrimControls(roots);
  // A list made of only ";" counts as empty.
  return trimmed.empty() || trimmed == ";";
}

std::vector<std::string> ListRootFolders(std::string_view roots, const FileSystem& fs) {
  std::vector<std::string> result;
  if (IsWholeMachine(roots)) {
    for (const DirEntry& entry : fs.ListFolder("/")) {
      if (entry.IsFolder) result.push_back("/" + entry.Name);
    }
    // The whole-machine listing is sorted by name; a root list keeps its own order and drops
    // entries that are not existing folders.
    std::sort(result.begin(), result.end());
    return result;
  }
  ForEachRoot(roots, [&](std::string_view entry) {
    if (fs.FolderExists(std::string(entry))) result.emplace_back(entry);
  });
  return result;
}

std::string RootDisplayName(std::string_view entry, std::string_view label) {
  if (label.empty()) return std::string(entry);
  return std::string(label) + " (" + std::string(entry) + ")";
}

std::string ComputerTitle() {
  return "Computer";
}

std::string ParentOf(std::string_view folder, std::string_view roots) {
  std::string parent(folder);
  // For example, "/srv/data/sub/" loses its trailing slash and then "sub", giving "/srv/data/"
  // with its slash kept; a folder directly under "/" gives empty.
  if (!parent.empty() && parent.back() == '/') parent.pop_back();
  while (!parent.empty() && parent.back() != '/') parent.pop_back();
  if (parent == "/") return std::string();
  // With a root list, a parent outside it also gives empty, so moving upward stops at a root.
  if (!IsWholeMachine(roots) && !IsInRoots(parent, roots)) return std::string();
  return parent;
}

}  // namespace quelvane
