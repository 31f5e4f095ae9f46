/*
 * Runs a CGI program for one HTTP request and streams its answer to the client. CgiEnvironment
 * builds the program's whole environment from a few inherited variables, the CGI meta-variables
 * and the request headers; ChildProcess starts the program in its own process group with pipes for
 * stdin and stdout; CgiSession then loops, feeding the request body into stdin and reading stdout,
 * whose header block ParseCgiHead turns into a response head while the rest goes straight to the
 * sink. One deadline, set in RunCgi, bounds every wait, and when no head was sent the answer falls
 * back to a 500 or 504 set on the response.
 */
#include "web/CgiRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "TextRules.h"
#include "web/HttpAnswer.h"

namespace quelvane {

namespace {

using Clock = std::chrono::steady_clock;

// Size of each pipe read and body read; input is topped up while less than half of it waits.
constexpr std::size_t kBlock = 64 * 1024;
// A header block longer than this is not one; the program's answer is then refused.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
const char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";
// Besides PATH, the only variables taken from the server's environment; the rest is built below.
const char* const kKeptVariables[] = {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "TZ"};

std::string Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The HTTP_ name of a request header; empty for a name that cannot be one.
std::string MetaVariableName(std::string_view header) {
  // Example: "X-Forwarded-For" gives HTTP_X_FORWARDED_FOR; "X_Custom" gives empty, as an
  // underscore would let it pass for the variable of "X-Custom".
  std::string name = "HTTP_";
  for (char c : header) {
    if (c == '-') {
      name += '_';
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    } else {
      return {};
    }
  }
  return header.empty() ? std::string() : name;
}

// HTTP_PROXY would redirect the program's own outgoing requests (httpoxy); the credentials are
// the client's password; the body's type and length have their own variables.
bool IsWithheldHeader(const std::string& name) {
  return name == "HTTP_PROXY" || name == "HTTP_AUTHORIZATION" || name == "HTTP_CONTENT_TYPE" ||
         name == "HTTP_CONTENT_LENGTH";
}

std::string ServerName(const HttpRequest& request) {
  const std::string& host = request.Host;
  // Without a Host header the local address is used; otherwise the port is cut off: "[::1]:8080"
  // keeps "[::1]", "host:8080" gives "host".
  if (host.empty()) return request.LocalAddress;
  if (host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

}  // namespace

std::vector<std::string> CgiEnvironment(const HttpRequest& request, const CgiScript& script) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path && *path ? path : kDefaultPath));
  for (const char* kept : kKeptVariables) {
    if (const char* value = std::getenv(kept)) env.push_back(std::string(kept) + "=" + value);
  }
  auto add = [&env](const char* name, const std::string& value) {
    env.push_back(std::string(name) + "=" + value);
  };
  add("GATEWAY_INTERFACE", "CGI/1.1");
  add("SERVER_SOFTWARE", std::string("Quelvane/") + QUELVANE_VERSION_TEXT);
  add("SERVER_NAME", ServerName(request));
  add("SERVER_PORT", std::to_string(request.LocalPort));
  add("SERVER_PROTOCOL", request.HttpVersion.empty() ? "HTTP/1.1" : request.HttpVersion);
  add("SERVER_ADMIN", script.ServerAdmin);
  add("REQUEST_METHOD", request.Method);
  // For POST the query is left out, so the program takes its input from the body alone.
  add("QUERY_STRING", request.Method == "POST" ? "" : request.Query);
  add("SCRIPT_NAME", script.DocumentPath);
  add("PATH_INFO", script.DocumentPath);
  add("REQUEST_URI", script.DocumentPath);
  add("PATH_TRANSLATED", script.PathTranslated);
  add("SCRIPT_FILENAME", script.ScriptFilename);
  add("DOCUMENT_ROOT", script.DocumentRoot);
  add("REMOTE_ADDR", request.RemoteAddress);
  add("REMOTE_HOST", request.RemoteAddress);
  add("REMOTE_PORT", std::to_string(request.RemotePort));
  add("REDIRECT_STATUS", "200");
  if (!request.ContentType.empty()) add("CONTENT_TYPE", request.ContentType);
  if (request.ContentLength) add("CONTENT_LENGTH", std::to_string(*request.ContentLength));
  if (!script.RemoteUser.empty()) {
    add("AUTH_TYPE", "Basic");
    add("REMOTE_USER", script.RemoteUser);
  }

  // The sorted map joins repeated headers into one variable, with "; " for cookies and ", "
  // otherwise, and emits them in name order: two Accept headers "a" and "b" give HTTP_ACCEPT=a, b.
  std::map<std::string, std::string> headers;
  for (const auto& [header, value] : request.Headers) {
    std::string name = MetaVariableName(header);
    if (name.empty() || IsWithheldHeader(name)) continue;
    auto [it, fresh] = headers.emplace(name, value);
    if (!fresh) it->second += (name == "HTTP_COOKIE" ? "; " : ", ") + value;
  }
  for (const auto& [name, value] : headers) env.push_back(name + "=" + value);
  env.insert(env.end(), script.ExtraEnvironment.begin(), script.ExtraEnvironment.end());
  return env;
}

CgiHead ParseCgiHead(std::string_view block) {
  CgiHead head;
  bool hasStatus = false, hasLocation = false, hasType = false;
  while (!block.empty()) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string name = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Status")) {
      // Only the first three characters count: "404 Not Found" gives 404; a value outside 100..999
      // leaves the status unchanged.
      int code = std::atoi(value.substr(0, 3).c_str());
      if (code >= 100 && code <= 999) {
        head.Status = code;
        hasStatus = true;
      }
      // Status sets the code and is never passed on as a header.
      continue;
    }
    hasLocation = hasLocation || EqualsNoCase(name, "Location");
    hasType = hasType || EqualsNoCase(name, "Content-Type");
    head.Headers.emplace_back(std::move(name), std::move(value));
  }
  // Location alone means 302, and with neither Location nor Content-Type text/html is assumed.
  if (hasLocation && !hasStatus) head.Status = 302;
  if (!hasType && !hasLocation) head.Headers.emplace_back("Content-Type", "text/html");
  HeaderList kept;
  AppendExtraHeaders(kept, head.Headers);
  head.Headers = std::move(kept);
  return head;
}

namespace {

// Where the header block ends: the position after its empty line, or nothing yet.
std::optional<std::size_t> HeadEnd(const std::string& output, std::size_t* blockSize) {
  // Whichever blank line comes first ends the block; for "A: b\n\nbody" lf is 4, the block is the
  // 5 bytes up to its last newline and the body starts at 6.
  std::size_t crlf = output.find("\r\n\r\n");
  std::size_t lf = output.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::nullopt;
  if (lf < crlf) {
    *blockSize = lf + 1;
    return lf + 2;
  }
  *blockSize = crlf + 2;
  return crlf + 4;
}

// Owns the program's process and the server's ends of its two pipes; destruction closes both and
// kills the program's group unless it was already reaped.
class ChildProcess {
 public:
  ~ChildProcess() {
    CloseInput();
    if (out_ >= 0) ::close(out_);
    Kill();
  }

  enum class Start { Started, NotStarted, SetupFailed };

  Start Spawn(const CgiScript& script, const std::vector<std::string>& env) {
    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of other programs the server starts; the child gets its
    // copies as stdin and stdout through dup2, which clears the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) return Start::SetupFailed;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return Start::SetupFailed;
    }
    std::vector<std::string> args = {script.Program};
    if (!script.ScriptArgument.empty()) args.push_back(script.ScriptArgument);
    // The parent closes the child's ends right after the spawn, so stdout reaches end of file once
    // the program and what it started close theirs.
    int err = SpawnWith(script, args, env, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    ::fcntl(in_, F_SETFL, O_NONBLOCK);
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    return err == 0 ? Start::Started : Start::NotStarted;
  }

  int Input() const { return in_; }
  int Output() const { return out_; }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Ends the program and everything it started.
  void Kill() {
    // Without a child, kill(-pid) would reach processes that are none of ours.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status;
    // Reaps the killed child so no zombie stays, retrying when a signal interrupts the wait.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  // Waits for the program to end by `deadline`; false when it still runs then.
  bool WaitUntil(Clock::time_point deadline) {
    // Pauses double from 1 ms up to 50 ms, so a quick exit is seen quickly and a slow one costs
    // few wakeups.
    for (auto pause = std::chrono::milliseconds(1);;
         pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
      int status;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        pid_ = -1;
        return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  int SpawnWith(const CgiScript& script, std::vector<std::string>& args,
                const std::vector<std::string>& env, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // Every descriptor above stderr is closed in the child; stderr stays shared with the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!script.WorkingFolder.empty())
      posix_spawn_file_actions_addchdir_np(&actions, script.WorkingFolder.c_str());
    // The server blocks its stop signals and ignores SIGPIPE; the program starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 puts the program in a new group whose id is its pid, which Kill signals as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int err = posix_spawn(&pid_, script.Program.c_str(), &actions, &attr, argv.data(), envp.data());
    if (err != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return err;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// One run: feeds the body in, streams the answer out, and keeps the time.
class CgiSession {
 public:
  // holdBack_ is how many trailing body bytes stay withheld from the program until the watch
  // accepts the whole body; 0 without a watch.
  CgiSession(HttpRequest& request, HttpResponse& response, RawSink& sink, ChildProcess& child,
             Clock::time_point deadline, CgiBodyWatch* watch)
      : request_(request),
        response_(response),
        sink_(sink),
        child_(child),
        deadline_(deadline),
        watch_(watch),
        holdBack_(watch ? watch->HoldBack() : 0) {}

  // Each turn tops up the input, checks the deadline and serves the pipes once; the loop is left
  // when stdout is at end of file, the client is gone or the head grows too long.
  CgiRun Run() {
    while (!outputDone_) {
      if (child_.Input() >= 0 && !FillInput()) return Refuse();
      if (Clock::now() >= deadline_) return TimeOut();
      if (!PollOnce()) return Finish(CgiOutcome::SetupError);
      if (failed_) return Finish(CgiOutcome::SetupError);
    }
    if (clientGone_) return Finish(CgiOutcome::Answered);
    // Stdout is closed but the program may still run; it gets what is left of the deadline to
    // exit.
    if (!child_.WaitUntil(deadline_)) return TimeOut();
    return Finish(CgiOutcome::Answered);
  }

 private:
  // Tops up the bytes waiting for the program; false when the watch refused the body.
  bool FillInput() {
    // The connection may hand over the body in small pieces; they are gathered into blocks so
    // that the program gets few large writes.
    while (pending_.size() - pendingStart_ < kBlock / 2 && !bodyDone_) {
      char block[kBlock];
      std::size_t n = ReadBody(block, sizeof block);
      // A zero read ends the body; only after the watch accepts it are the held-back bytes
      // released.
      if (n == 0) {
        bodyDone_ = true;
        if (watch_ && !watch_->Finish()) return false;
        pending_.erase(0, pendingStart_);
        pendingStart_ = 0;
        pending_.append(held_);
        held_.clear();
        break;
      }
      if (watch_ && !watch_->Take(block, n)) return false;
      held_.append(block, n);
      // Example: holdBack_ 16 and 100 bytes held move 84 to pending_ and keep the last 16 until
      // the end.
      if (held_.size() > holdBack_) {
        std::size_t release = held_.size() - holdBack_;
        pending_.erase(0, pendingStart_);
        pendingStart_ = 0;
        pending_.append(held_, 0, release);
        held_.erase(0, release);
      }
    }
    // Closing stdin once everything is written gives the program end of file on its input.
    if (bodyDone_ && pending_.size() == pendingStart_) child_.CloseInput();
    return true;
  }

  // The form body the HTTP layer has already read, then the rest from the connection.
  std::size_t ReadBody(char* data, std::size_t size) {
    if (formOffset_ < request_.FormBody.size()) {
      std::size_t n = std::min(size, request_.FormBody.size() - formOffset_);
      std::copy_n(request_.FormBody.data() + formOffset_, n, data);
      formOffset_ += n;
      bodyBytes_ += n;
      return n;
    }
    std::string err;
    std::size_t n = request_.Body ? request_.Body->Read(data, size, &err) : 0;
    bodyBytes_ += n;
    return n;
  }

  // With a watch the output is not read until the whole body is in and accepted, so nothing
  // reaches the client for a body that is then refused.
  bool OutputOpen() const { return !watch_ || bodyDone_; }

  // Waits for the program's pipes (at most until the deadline) and serves them once.
  bool PollOnce() {
    pollfd fds[2];
    nfds_t count = 0;
    int outIndex = -1, inIndex = -1;
    if (OutputOpen()) {
      outIndex = static_cast<int>(count);
      fds[count++] = {child_.Output(), POLLIN, 0};
    }
    if (child_.Input() >= 0 && pending_.size() > pendingStart_) {
      inIndex = static_cast<int>(count);
      fds[count++] = {child_.Input(), POLLOUT, 0};
    }
    // The wait runs to the deadline, rounded up by 1 ms, but at most 1 s: 250.4 ms left gives 251,
    // a passed deadline 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    int wait = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 1000));
    // EINTR is a plain wakeup; any other poll error ends the run as a setup error.
    if (::poll(fds, count, wait) < 0) return errno == EINTR;
    // Any revents, POLLERR and POLLHUP included, leads to the write or read, which then meets the
    // error or end of file.
    if (inIndex >= 0 && fds[inIndex].revents) WriteInput();
    if (outIndex >= 0 && fds[outIndex].revents) ReadOutput();
    return true;
  }

  void WriteInput() {
    ssize_t n =
        ::write(child_.Input(), pending_.data() + pendingStart_, pending_.size() - pendingStart_);
    if (n > 0) {
      pendingStart_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // The program reads no further; what it did not take is dropped.
      child_.CloseInput();
    }
  }

  void ReadOutput() {
    char block[kBlock];
    ssize_t n = ::read(child_.Output(), block, sizeof block);
    // EAGAIN and EINTR mean nothing yet; other errors end the output like end of file.
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) outputDone_ = true;
      return;
    }
    if (n == 0) {
      outputDone_ = true;
      return;
    }
    TakeOutput(std::string_view(block, static_cast<std::size_t>(n)));
  }

  void TakeOutput(std::string_view bytes) {
    if (headSent_) return SendBody(bytes);
    head_.append(bytes);
    std::size_t blockSize = 0;
    std::optional<std::size_t> end = HeadEnd(head_, &blockSize);
    if (!end) {
      // Output is buffered until the blank line; past kMaxHeadBytes without one the run ends with
      // a 500.
      failed_ = head_.size() > kMaxHeadBytes;
      return;
    }
    // The head goes out as soon as it is complete; what followed the blank line in the same read
    // is the first body.
    SendHead(std::string_view(head_).substr(0, blockSize));
    std::string rest = head_.substr(*end);
    head_.clear();
    SendBody(rest);
  }

  void SendHead(std::string_view block) {
    CgiHead head = ParseCgiHead(block);
    headSent_ = true;
    response_.Streamed = true;
    // A failed write marks the client gone; the output is still read to its end but dropped.
    if (!sink_.Write(ResponseHead(head.Status, head.Headers))) clientGone_ = true;
  }

  void SendBody(std::string_view bytes) {
    if (bytes.empty() || request_.Method == "HEAD" || clientGone_) return;
    // Nobody reads the answer any more: the program is ended at the next step.
    if (!sink_.Write(bytes)) {
      clientGone_ = true;
      outputDone_ = true;
    }
  }

  CgiRun Refuse() {
    child_.Kill();
    return {CgiOutcome::Refused, bodyBytes_};
  }

  CgiRun TimeOut() {
    child_.Kill();
    // Once a head is out the status cannot change, so the message is appended to the body instead.
    if (headSent_) {
      if (request_.Method != "HEAD") sink_.Write(kCgiTimeOutMsg);
    } else {
      Answer(504, kCgiTimeOutMsg);
    }
    return {CgiOutcome::TimedOut, bodyBytes_};
  }

  CgiRun Finish(CgiOutcome outcome) {
    if (outcome == CgiOutcome::SetupError || clientGone_) child_.Kill();
    if (outcome == CgiOutcome::Answered && !headSent_ && !head_.empty()) {
      // The output ended inside its header block: all of it is head.
      SendHead(head_);
    } else if (!headSent_) {
      // No head at all, from a setup error or empty output, gives a plain 500 and the outcome
      // SetupError.
      Answer(500, kCgiErrorMsg);
      outcome = CgiOutcome::SetupError;
    }
    return {outcome, bodyBytes_};
  }

  void Answer(int status, std::string_view text) {
    response_.Streamed = false;
    response_.Status = status;
    response_.ContentType = "text/html";
    response_.Content = std::string(text);
  }

  HttpRequest& request_;
  HttpResponse& response_;
  RawSink& sink_;
  ChildProcess& child_;
  Clock::time_point deadline_;
  CgiBodyWatch* watch_;
  std::size_t holdBack_;

  std::size_t formOffset_ = 0;
  // Body bytes taken from FormBody and the connection, reported in every CgiRun.
  std::uint64_t bodyBytes_ = 0;
  bool bodyDone_ = false;
  std::string held_;
  std::string pending_;
  std::size_t pendingStart_ = 0;

  std::string head_;
  bool headSent_ = false;
  bool outputDone_ = false;
  bool clientGone_ = false;
  bool failed_ = false;
};

}  // namespace

CgiRun RunCgi(HttpRequest& request, HttpResponse& response, RawSink& sink, const CgiScript& script,
              std::chrono::milliseconds timeOut, CgiBodyWatch* watch) {
  // The deadline is set before the spawn, so start-up time counts against timeOut.
  Clock::time_point deadline = Clock::now() + timeOut;
  ChildProcess child;
  switch (child.Spawn(script, CgiEnvironment(request, script))) {
    case ChildProcess::Start::SetupFailed:
      response.Status = 500;
      response.ContentType = "text/html";
      response.Content = std::string(kCgiErrorMsg);
      return {CgiOutcome::SetupError, 0};
    case ChildProcess::Start::NotStarted:
      response.Status = 500;
      response.ContentType = "text/html";
      response.Content = std::string(kCgiTimeOutMsg);
      return {CgiOutcome::TimedOut, 0};
    case ChildProcess::Start::Started:
      break;
  }
  // child outlives the session, so after Run returns its destructor closes the pipes and kills a
  // program not yet reaped.
  return CgiSession(request, response, sink, child, deadline, watch).Run();
}

}  // namespace quelvane
