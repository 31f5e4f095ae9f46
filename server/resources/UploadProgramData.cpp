#include "resources/UploadProgramData.h"

#include <cstddef>

// The build gives the path of the upload program's executable (without debug sections) in
// QUELVANE_UPLOAD_EMBED (a string literal); its bytes become read-only data of the server.
asm(".pushsection .rodata.quelvane_upload, \"a\"\n"
    ".balign 16\n"
    ".global quelvane_upload_begin\n"
    "quelvane_upload_begin:\n"
    ".incbin \"" QUELVANE_UPLOAD_EMBED
    "\"\n"
    ".global quelvane_upload_end\n"
    "quelvane_upload_end:\n"
    ".popsection\n");

extern "C" const char quelvane_upload_begin[];
extern "C" const char quelvane_upload_end[];

namespace quelvane {

std::string_view EmbeddedUploadProgram() {
  return std::string_view(quelvane_upload_begin,
                          static_cast<std::size_t>(quelvane_upload_end - quelvane_upload_begin));
}

}  // namespace quelvane
