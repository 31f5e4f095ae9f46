#pragma once

#include <string>

#include "CgiFrame.h"

namespace upload {

// The upload program's one action: it runs for every request, whatever its method and path.
class TwmUpload {
 public:
  // Reads the multipart body from `input`, stores its files and returns the response body.
  std::string waiUpload(const CgiRequest& request, int input);
};

// The boundary parameter of a content type, taken as written (quotes stay).
std::string BoundaryOf(const std::string& contentType);

}  // namespace upload
