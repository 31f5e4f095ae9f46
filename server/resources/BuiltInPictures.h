#pragma once

#include <string_view>

namespace quelvane {

// The bytes of a picture carried inside the program ("img0" ... "img16", "wm", the list and
// tool-bar pictures "list10", "tool7", the own file-type icons "icon16-3", "icon32-3"), or an
// empty view when the program carries none by that name.
std::string_view BuiltInPicture(std::string_view name);

}  // namespace quelvane
