// Freedesktop file associations: the MIME type of a file name from the shared MIME
// database's globs2 files, and the default application of a type from the mimeapps.list
// files and its .desktop entry. Folders follow the XDG base directory variables.
#pragma once

#include <string>

// The MIME type of files with this extension (without the dot); empty when unknown.
std::string mime_type_for_extension(const std::string& extension);

// The default application's command for the type, its Exec field codes for files and
// URLs (%f %F %u %U) turned into "%s" and the others removed; empty when there is none.
std::string default_command_for_mime(const std::string& mime_type);

// True for types that run code when "opened": ELF programs and libraries, shell scripts,
// .desktop entries, AppImages and Windows executables.
bool is_executable_type(const std::string& extension, const std::string& mime_type);
