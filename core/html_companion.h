// The folder a browser saves next to an HTML page ("page_files" and its translations).
#pragma once

#include <string>

// For a path ending in ".html" or ".htm" (any case), replaces the extension by each
// companion suffix in turn and keeps the first that exists. Otherwise the path is emptied
// when it was an HTML path, and the result is ERR_NOT_EXIST.
[[nodiscard]] int find_html_companion_dir(std::string& path);
