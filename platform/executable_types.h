// Which files are never handed to the program the desktop associates with them: those that
// run code when "opened" -- programs, scripts of every interpreter and installable packages.
// Decided by MIME type through the shared MIME database's hierarchy (a type that is, or is
// a subclass of, such a type), with a floor of extensions for names a database may not know.
#pragma once

#include <string>

// True when the type, or any type it is a subclass of, runs code or installs software.
// Aliases are resolved; an empty type is no such type.
bool mime_type_runs_code(const std::string& mime_type);

// True when files with the extension (without the dot, any letter case) may run code: the
// extension is on the floor list, or any type its globs name runs code.
bool extension_runs_code(const std::string& extension);
