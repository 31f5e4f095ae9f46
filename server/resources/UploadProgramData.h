#pragma once

#include <string_view>

namespace quelvane {

// The upload program's executable, as the server carries it.
std::string_view EmbeddedUploadProgram();

}  // namespace quelvane
