/*
 * Test helpers that run the server as a child process and talk raw HTTP/1.1 to it over loopback.
 * The constructor forks and starts the program on port 0, reads its standard output through a pipe
 * only up to the first line, which carries the listening address, and sends its standard error to
 * a file in the config folder that Errors reads. Stop, also called by the destructor, sends
 * SIGTERM and reaps the child once. SendRaw writes a request, reads until the server closes, and
 * splits the bytes into status, lower-cased headers and body; Request and BasicAuth build the text
 * it sends.
 */
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/TestSupport.h"

namespace quelvane::test {

namespace {

// Standard base64 with '=' padding: each whole 3-byte group gives 4 characters, and a leftover of
// 1 or 2 bytes gives 2 or 3 characters plus padding. "bob:pw" (6 bytes) has no leftover; "ann:pw1"
// (7 bytes) ends with one byte and so with "==", 12 characters in all.
std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The condition i + 2 < size keeps all three bytes of a group in range, and the loop leaves i at
  // the first byte not yet used.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& configDir,
                             const std::vector<std::string>& extraArgs,
                             const std::vector<std::string>& extraEnv, const std::string& program) {
  // Set before fork so that the child, which opens this path for stderr, and Errors in the parent
  // use the same path.
  errPath_ = configDir + "/server-stderr.txt";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Port 0 lets the system pick a free port; the real one is read back from the program's first
  // output line.
  std::vector<std::string> args = {program,  "--headless", "--config-dir", configDir,
                                   "--bind", "127.0.0.1",  "--port",       "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // In the child, stdout goes into the pipe and stderr goes to the file, truncated and
    // owner-only. If the file cannot be opened, stderr stays as inherited.
    dup2(out[1], STDOUT_FILENO);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    close(out[0]);
    // putenv keeps the given pointer as part of the environment, hence a heap copy that outlives
    // the loop.
    for (const std::string& assignment : extraEnv) putenv(strdup(assignment.c_str()));
    std::vector<char*> argv;
    // execv wants mutable char* and a null-terminated array, and args lives until execv replaces
    // the process.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit ends a child whose exec failed without running the parent's copied destructors or
    // atexit handlers.
    _exit(127);
  }
  // If the parent kept its write end open, a child that died before printing would leave the pipe
  // open and the read below would block forever.
  close(out[1]);
  // The program prints one line with its address once it listens.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  std::size_t colon = line.rfind(':');
  if (colon == std::string::npos) {
    Stop();
    throw std::runtime_error("server did not start: " + line + " " + Errors());
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

ServerProcess::~ServerProcess() {
  Stop();
}

int ServerProcess::Stop() {
  // pid_ <= 0 means not started or already stopped, so a Stop before the destructor does not
  // signal a pid that has already been reaped.
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by an unhandled SIGTERM thus gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServerProcess::Errors() const {
  // If the error file cannot be read, for example because it does not exist yet, the result is an
  // empty text.
  try {
    return ReadFile(errPath_);
  } catch (const std::exception&) {
    return {};
  }
}

RawResponse SendRaw(std::uint16_t port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect");
  }
  // A 60-second receive timeout keeps a server that never closes from hanging the test.
  timeval timeout{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::size_t sent = 0;
  while (sent < request.size()) {
    // Partial sends are resumed. MSG_NOSIGNAL turns a write to a closed connection into an error
    // return instead of SIGPIPE, and on an error the loop stops but the reply is still read.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string data;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) data.append(buffer, n);
  close(fd);

  RawResponse response;
  // Nothing received leaves Answered false and every other field empty.
  if (data.empty()) return response;
  response.Answered = true;
  std::size_t headEnd = data.find("\r\n\r\n");
  // Without a blank line, the whole reply counts as head and the body stays empty.
  response.Head = data.substr(0, headEnd);
  response.Body = headEnd == std::string::npos ? "" : data.substr(headEnd + 4);
  // The status code starts at offset 9 of "HTTP/1.1 200 OK"; atoi reads 200 and stops at the
  // space.
  if (response.Head.size() > 12) response.Status = std::atoi(response.Head.c_str() + 9);
  // Parsing starts after the first CRLF so the status line is skipped; a header name seen twice
  // keeps its last value.
  std::size_t pos = response.Head.find("\r\n");
  while (pos != std::string::npos) {
    std::size_t next = response.Head.find("\r\n", pos + 2);
    std::string line = response.Head.substr(
        pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Leading spaces after the colon are dropped, while trailing ones stay.
      std::size_t start = line.find_first_not_of(' ', colon + 1);
      response.Headers[name] = start == std::string::npos ? "" : line.substr(start);
    }
    pos = next;
  }
  return response;
}

RawResponse Request(std::uint16_t port, const std::string& method, const std::string& target,
                    const std::vector<std::string>& headerLines, const std::string& body) {
  // Connection: close makes the server end the connection, which is what ends SendRaw's read loop.
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  for (const std::string& line : headerLines) request += line + "\r\n";
  // A POST always gets Content-Length, with 0 for an empty body; other methods get it only when a
  // body is given.
  if (!body.empty() || method == "POST")
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  return SendRaw(port, request);
}

std::string BasicAuth(const std::string& user, const std::string& password) {
  return "Authorization: Basic " + Base64(user + ":" + password);
}

}  // namespace quelvane::test
