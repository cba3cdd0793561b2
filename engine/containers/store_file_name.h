// Store file names and where they lie in a directory container. A name comes from a
// catalog, a database or a request, so it is checked before it becomes a path: only
// letters, digits, '_', '.' and '-', an optional "-$" at the end, a letter or digit first,
// no "..", at least three characters (the three folder levels are made of them).
#pragma once

#include <string>
#include <string_view>

// Names of files being written carry this suffix until they are complete.
constexpr std::string_view TEMP_SUFFIX = "-$";

// The path, relative to the primary container, whose lock file ("container.(lock)") keeps a
// second engine off the store. The lock file is no store file.
constexpr std::string_view STORE_LOCK_NAME = "container";
constexpr std::string_view STORE_LOCK_FILE = "container.(lock)";
// The mark of an engine that has the store open, in the folder of its catalog; no store file.
constexpr const char* STORE_OPEN_MARKER = "store.open$";

bool store_file_name_is_valid(std::string_view name);
// True for a valid name that ends in "-$".
bool is_temp_store_file_name(std::string_view name);

// The three folder levels of a name, relative to the container: "k/k3/k3z".
std::string store_file_folder(std::string_view name);
// The folder of the name under the container folder; empty when the result would not fit
// in a path (traced as "Directory name too long (%s)").
std::string store_file_dir_path(const std::string& container, std::string_view name);
// The file's full path in the container; empty when it would not fit ("File name too long").
std::string store_file_path(const std::string& container, std::string_view name);
