/*
 * Test helpers that drive the upload program as a child process. MultipartBody builds a form body
 * and FormEnvironment the CGI variables announcing it. RunUpload stores the body in a scratch
 * file, forks, and lets ExecUpload wire that file to the child's standard input and a pipe to its
 * standard output before executing the program. The parent reads the pipe to its end, waits for
 * the child, and splits the output at the first blank line. RunForm chains these for the common
 * case, while TextCellOf and EntriesOf inspect the reply page and the target folder afterwards.
 */
#pragma once

// Runs the real upload program as the server would: a CGI environment, the body on standard input,
// the answer read from standard output.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace quelvane::test {

struct FormPart {
  std::string name;
  std::optional<std::string> fileName;
  std::string contentType;
  std::string data;
};

// Each part starts with "--" + boundary and CRLF, then its headers, a blank line, its data and
// CRLF, and the body ends with "--" + boundary + "--" and CRLF. A set but empty fileName still
// gives filename="", and the data goes in unescaped, even if it contains the delimiter.
inline std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts) {
  std::string body;
  for (const FormPart& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.fileName) body += "; filename=\"" + *part.fileName + "\"";
    body += "\r\n";
    if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
    body += "\r\n" + part.data + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

struct UploadAnswer {
  std::string headers;
  std::string page;
  // Stays -1 unless the child exited normally.
  int exitCode = -1;
};

struct UploadLaunch {
  std::map<std::string, std::string> env;
  std::string body;
  // Larger files than this cannot be written (the child sees EFBIG, as on a full disk).
  std::optional<rlim_t> fileSizeLimit;
};

// CONTENT_LENGTH is taken from `body` as passed in, so a caller that changes the body afterwards
// must set it again.
inline std::map<std::string, std::string> FormEnvironment(const std::string& body,
                                                          const std::string& boundary = "QvB") {
  return {{"REQUEST_METHOD", "POST"},
          {"GATEWAY_INTERFACE", "CGI/1.1"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=" + boundary},
          {"CONTENT_LENGTH", std::to_string(body.size())}};
}

// Runs in the child after fork and does not return; if execl fails, the child ends with exit code
// 127.
inline void ExecUpload(const UploadLaunch& launch, int input, int output) {
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  if (launch.fileSizeLimit) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the child by
    // that signal.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The child sees only the variables in launch.env, with nothing inherited from the test process.
  clearenv();
  for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
  execl(QUELVANE_UPLOAD_BINARY, "upload.exe", static_cast<char*>(nullptr));
  _exit(127);
}

inline UploadAnswer RunUpload(const UploadLaunch& launch) {
  TempDir scratch;
  WriteFile(scratch / "body", launch.body);
  // The body comes from a file rather than a pipe, so the child can read all of it while the
  // parent only has to read the output.
  int input = open((scratch / "body").c_str(), O_RDONLY | O_CLOEXEC);
  int out[2];
  // O_CLOEXEC keeps these descriptors out of the executed program; the dup2 copies on standard
  // input and output do not carry the flag.
  if (input < 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot set up the run");
  pid_t child = fork();
  if (child == 0) ExecUpload(launch, input, out[1]);
  // The parent must drop its copies, above all the pipe's write end, or the read loop below would
  // never see end of file.
  close(input);
  close(out[1]);
  std::string output;
  char block[65536];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) output.append(block, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  UploadAnswer answer;
  // A child ended by a signal reports -1.
  answer.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Example: output "Status: 200 OK\r\n\r\nhi" gives headers "Status: 200 OK\r\n\r\n" (18 bytes)
  // and page "hi". Output with no blank line all counts as headers, with an empty page.
  std::size_t split = output.find("\r\n\r\n");
  answer.headers = output.substr(0, split == std::string::npos ? output.size() : split + 4);
  answer.page = split == std::string::npos ? "" : output.substr(split + 4);
  return answer;
}

inline UploadAnswer RunForm(const std::vector<FormPart>& parts) {
  UploadLaunch launch;
  launch.body = MultipartBody("QvB", parts);
  launch.env = FormEnvironment(launch.body);
  return RunUpload(launch);
}

// The text cell of a reply page: what stands between its opening and closing tags.
inline std::string TextCellOf(const std::string& page) {
  const std::string open = "<td class=\"text\">";
  std::size_t start = page.find(open);
  // Returns a fixed marker rather than failing, so a failed comparison shows that the cell was
  // absent.
  if (start == std::string::npos) return "<no text cell>";
  start += open.size();
  // Without a closing tag, find yields npos and substr takes the rest of the page.
  return page.substr(start, page.find("</td>", start) - start);
}

inline std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so that comparisons do not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quelvane::test
