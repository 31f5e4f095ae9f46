#pragma once

#include <string>
#include <string_view>

#include "core/ServerCore.h"

namespace quelvane {

// Puts the upload program in place beside the server: creates the folder "cgi-bin" when it is
// missing, replaces an existing upload program when `storedVersion` (the version the settings
// file was last written by) is not this program's version (a failure there keeps the old file),
// and writes it when it is missing. False with `err` set when the folder or a missing program
// cannot be written.
bool PrepareUploadProgram(const ServerFiles& files, const std::string& storedVersion,
                          std::string* err);

// Writes `bytes` as an executable file (mode 0755) at `path`, replacing any file there in one
// step, so a server that starts it meanwhile runs either the old or the new program.
bool WriteProgramFile(const std::string& path, std::string_view bytes, std::string* err);

}  // namespace quelvane
