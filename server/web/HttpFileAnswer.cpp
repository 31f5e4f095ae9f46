/*
 * Serves a file for WriteFileAnswer. It opens the path and calls fstat, then builds an ETag and
 * Last-Modified from the stat data. It answers 304 when the client's validators still match;
 * otherwise it resolves a single Range, guarded by If-Range, and sends 200, 206 or 416. Body bytes
 * are sent with sendfile, and the code falls back to pread copies when sendfile cannot handle the
 * descriptors. FileHandle closes the file on every return path, and open failures become 404 or
 * 500 answers through WriteAnswer.
 */
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "web/HttpAnswer.h"
#include "web/HttpRules.h"

namespace quelvane {
namespace {

// Owns one descriptor, which it closes exactly once because copying is disabled. A negative value
// means there is nothing to close.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Builds the tag from the inode, size and modification time (down to nanoseconds) in hex, so any
// change to these gives a new tag. For example, inode 26, size 1024, mtime 100 s and 5 ns give
// "1a-400-64.5" in quotes.
std::string StrongEtag(const struct stat& st) {
  char text[80];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx.%lx\"",
                static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec),
                static_cast<unsigned long>(st.st_mtim.tv_nsec));
  return text;
}

bool NotModified(const HttpRequest& request, const std::string& etag, std::time_t mtime) {
  std::string noneMatch = request.Header("If-None-Match");
  // When If-None-Match is present it decides alone, using weak comparison, and If-Modified-Since
  // is ignored. The date check works to the second: an mtime equal to or older than the given date
  // counts as not modified.
  if (!noneMatch.empty()) return EtagListMatches(noneMatch, etag, true);
  std::optional<std::time_t> since = ParseHttpDate(request.Header("If-Modified-Since"));
  return since && mtime <= *since;
}

// A Range header counts only while the file is still the one the client's If-Range names.
bool RangeStillValid(const HttpRequest& request, const std::string& etag, std::time_t mtime) {
  std::string ifRange = request.Header("If-Range");
  if (ifRange.empty()) return true;
  // An entity tag starts with a quote or "W/"; anything else is read as a date. That date must
  // equal the mtime exactly, and an unparsable date makes the Range header be ignored.
  if (ifRange.front() == '"' || ifRange.starts_with("W/"))
    return EtagListMatches(ifRange, etag, false);
  std::optional<std::time_t> date = ParseHttpDate(ifRange);
  return date && *date == mtime;
}

bool CopyWithReads(HttpStream& stream, int fd, off_t offset, std::uint64_t length) {
  // Allocates a 256 KiB buffer per call. pread takes an explicit offset, so the descriptor's own
  // position is never used.
  std::vector<char> buffer(256 * 1024);
  while (length > 0) {
    ssize_t n = ::pread(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), length), offset);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended before `length` bytes were read, so the answer cannot be
    // completed.
    if (n <= 0) return false;
    if (!stream.WriteAll(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return false;
    offset += n;
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// Sends `length` bytes of the file from `offset`; false when the client went away, stalled, the
// server stops, or the file shrank meanwhile (the answer is then cut short and the connection
// closed, which the client sees as an incomplete transfer).
bool SendFileRange(HttpStream& stream, int fd, off_t offset, std::uint64_t length) {
  while (length > 0) {
    // sendfile advances `offset` itself. Each call is capped at 1 GiB (1 << 30 bytes).
    ssize_t n = ::sendfile(stream.NativeHandle(), fd, &offset,
                           static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 30)));
    if (n > 0) {
      length -= static_cast<std::uint64_t>(n);
      continue;
    }
    // A result of 0 means the file has run out before the declared length.
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // The fallback continues from the already-advanced offset, so no byte is sent twice.
    if (errno == EINVAL || errno == ENOSYS) return CopyWithReads(stream, fd, offset, length);
    boost::beast::error_code ec;
    // EAGAIN means the socket's send buffer is full. The code waits until the socket is writable,
    // and a failed Wait ends the transfer.
    if (errno != EAGAIN || !stream.Wait(POLLOUT, ec)) return false;
  }
  return true;
}

bool WriteOpenFailure(HttpStream& stream, const HttpRequest& request, int error) {
  // Missing path components and symlink loops count as "not found". Permission errors and all
  // other errors give 500.
  bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP;
  HttpResponse answer =
      missing ? ErrorAnswer(404, "Not Found") : ErrorAnswer(500, "The file cannot be read.");
  return WriteAnswer(stream, request, answer);
}

}  // namespace

bool WriteFileAnswer(HttpStream& stream, const HttpRequest& request, const HttpResponse& response) {
  // O_NONBLOCK keeps a FIFO that replaced the file from blocking the open; regular files ignore it.
  FileHandle file(::open(response.FilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return WriteOpenFailure(stream, request, errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return WriteOpenFailure(stream, request, errno);
  // Directories, FIFOs and devices are answered as if they did not exist.
  if (!S_ISREG(st.st_mode)) return WriteOpenFailure(stream, request, ENOENT);

  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::string etag = StrongEtag(st);
  // Only GET and HEAD get conditional and range handling. Other methods always get the whole file
  // with 200.
  const bool cacheable = request.Method == "GET" || request.Method == "HEAD";
  HeaderList validators = {{"Last-Modified", HttpDate(st.st_mtim.tv_sec)}, {"ETag", etag}};

  // The 304 answer carries the validators and the handler's extra headers, but no body and no
  // Content-Length.
  if (cacheable && NotModified(request, etag, st.st_mtim.tv_sec)) {
    HeaderList headers = validators;
    AppendExtraHeaders(headers, response.Headers);
    return stream.WriteAll(ResponseHead(304, headers));
  }
  RangeDecision range;
  std::string rangeHeader = request.Header("Range");
  // When If-Range no longer matches, `range` keeps its default Whole kind, so the full file is
  // sent.
  if (cacheable && !rangeHeader.empty() && RangeStillValid(request, etag, st.st_mtim.tv_sec)) {
    range = ResolveRange(rangeHeader, size);
  }
  if (range.Kind == RangeKind::Unsatisfiable) {
    HttpResponse answer = ErrorAnswer(416, "Range Not Satisfiable");
    // This answer goes through WriteAnswer, which frames the plain-text body. Content-Range passes
    // AppendExtraHeaders because it is not a framing header.
    answer.Headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
    return WriteAnswer(stream, request, answer);
  }
  // A Whole decision carries no bounds, so they are filled in here: from 0 for the full size.
  if (range.Kind == RangeKind::Whole) range = {RangeKind::Whole, 0, size};

  HeaderList headers = {{"Content-Type", response.ContentType.empty() ? "application/octet-stream"
                                                                      : response.ContentType},
                        {"Content-Length", std::to_string(range.Length)},
                        {"Accept-Ranges", "bytes"}};
  headers.insert(headers.end(), validators.begin(), validators.end());
  if (range.Kind == RangeKind::Partial) {
    // For example, First 100 and Length 50 of a 1000-byte file give "bytes 100-149/1000".
    headers.emplace_back("Content-Range", "bytes " + std::to_string(range.First) + "-" +
                                              std::to_string(range.First + range.Length - 1) + "/" +
                                              std::to_string(size));
  }
  AppendExtraHeaders(headers, response.Headers);
  int status = range.Kind == RangeKind::Partial ? 206 : 200;
  if (!stream.WriteAll(ResponseHead(status, headers))) return false;
  // HEAD gets the Content-Length of the range it would have sent, but no body.
  if (request.Method == "HEAD") return true;
  return SendFileRange(stream, file.get(), static_cast<off_t>(range.First), range.Length);
}

}  // namespace quelvane
