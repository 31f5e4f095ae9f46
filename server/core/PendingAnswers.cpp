#include "core/ServerCore.h"
namespace quelvane {}  // namespace quelvane
