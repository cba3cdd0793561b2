// Path texts: checking, joining, splitting and a shortened display form. Paths are UTF-8
// with '/' separators; a '\' is an ordinary file-name character on Linux. Lengths are
// counted in UTF-16 code units, as the path limit of the stored settings and dialogs is.
#pragma once

#include "platform/path_component.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

constexpr size_t PATH_MAX_CHARS = 1024;

// True for a non-empty path shorter than PATH_MAX_CHARS that does not end with '/', has no
// empty component ("//"), and whose ASCII characters are letters, digits or the allowed
// punctuation (blank $ % ' - _ @ ~ ` ! ( ) { } ^ # & + , ; = [ ] \ / . and ':').
bool path_is_valid(std::string_view path);

// path_component_is_valid, the check for every name from outside, comes from here too.

// Base followed by each non-empty part, a '/' between them unless one is already there.
// A result longer than PATH_MAX_CHARS fails with ERR_BUFFER_LENGTH and leaves out empty: a path is
// never cut to a different path.
[[nodiscard]] int path_join(std::string& out, std::string_view base,
                            std::initializer_list<std::string_view> parts = {});

// Splits at the last '/': folder (without the separator; "/" for a file in the root), base
// name and extension (after the last '.' of the name, without it). Outputs are optional.
void path_split(std::string_view path, std::string* folder, std::string* base, std::string* extension);

// The text after the last '/'.
std::string path_file_name(std::string_view path);

// The path for display in about `maximum` characters: head + "..." + as many trailing
// components as fit. The head is "/first/" for an absolute path, "first/" otherwise.
std::string path_shorten(std::string_view path, size_t maximum);

// True when path lies strictly inside folder, compared by whole components after removing
// "." and empty components. Paths holding ".." are never inside anything.
bool path_is_inside(std::string_view path, std::string_view folder);

// The check every file operation makes on a path it is given: non-empty, no NUL, not longer
// than PATH_MAX_CHARS. Sets ERR_BAD_PARAMETER and returns 1 when it fails.
[[nodiscard]] int path_check(std::string_view path);
