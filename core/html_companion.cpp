/*
 * Finds a saved page's companion folder: a name ending in ".html" or ".htm" in any case loses
 * everything from its last dot, and each suffix is appended in table order until one names an
 * existing entry.
 */
#include "core/html_companion.h"

#include "core/file_info.h"
#include "core/last_error.h"
#include "core/strings.h"

namespace {

// Order matters because the first existing candidate wins, so "page_files" is tried before
// "page_file".
const char* const kSuffixes[] = {
    "_archivos", "_arquivos", "_bestanden",   "_bylos",     "-Dateien",  "_datoteke",  "_dosyalar", "_elemei",
    "_failid",   "_fails",    "_fajlovi",     "_ficheiros", "_fichiers", "-filer",     ".files",    "_files",
    "_file",     "_fitxers",  "_fitxategiak", "_pliki",     "_soubory",  "_tiedostot",
};

bool ends_with_nocase(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    // The search starts at the last n characters, so a match counts only when it begins exactly
    // there, which makes it a suffix test.
    return text.size() >= n &&
           str_find_nocase(text.c_str() + text.size() - n, suffix) == text.c_str() + text.size() - n;
}

}  // namespace

int find_html_companion_dir(std::string& path) {
    if (!ends_with_nocase(path, ".html") && !ends_with_nocase(path, ".htm")) return fail(ERR_NOT_EXIST);
    const std::string stem = path.substr(0, path.rfind('.'));
    for (const char* suffix : kSuffixes) {
        std::string candidate = stem + suffix;
        if (path_exists(candidate)) {
            path = candidate;
            return 0;
        }
    }
    // Reached only for an HTML name none of whose candidates exist; a name that is not HTML
    // returns above with the path unchanged.
    path.clear();
    return fail(ERR_NOT_EXIST);
}
