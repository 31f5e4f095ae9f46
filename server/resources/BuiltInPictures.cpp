/*
 * Answers every name with an empty view, so no picture is found.
 */
#include "resources/BuiltInPictures.h"

namespace quelvane {

std::string_view BuiltInPicture(std::string_view) {
  return {};
}

}  // namespace quelvane
