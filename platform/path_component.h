// The one check for a name that becomes a single path component. It lives at the bottom
// so that the file-association lookup can use it too; core/path_ops.h passes it on.
#pragma once

#include <string_view>

// The check for every name from outside (id, title, login name, pack member name) before
// it becomes one path component: non-empty, at most 255 bytes, no '/', '\', NUL or other
// control characters, and not "." or "..".
[[nodiscard]] bool path_component_is_valid(std::string_view name);
