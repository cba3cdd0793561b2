// Freedesktop file associations: the MIME type of a file name from the shared MIME
// database's globs2 files, and the default application of a type from the mimeapps.list
// files and its .desktop entry. Folders follow the XDG base directory variables.
#pragma once

#include <string>
#include <vector>

// The folders that may hold a "mime" database, most important first: XDG_DATA_HOME, then
// XDG_DATA_DIRS.
std::vector<std::string> mime_data_dirs();

// The MIME type of files with this extension (without the dot); empty when unknown.
std::string mime_type_for_extension(const std::string& extension);
// Every type a glob of the extension names, whatever its weight: a desktop may pick any of
// them (by content, say), so a safety decision looks at them all.
std::vector<std::string> mime_types_for_extension(const std::string& extension);

// The default application's command for the type, its Exec field codes for files and
// URLs (%f %F %u %U) turned into "%s" and the others removed; empty when there is none.
std::string default_command_for_mime(const std::string& mime_type);
