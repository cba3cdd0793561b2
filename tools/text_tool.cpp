// cofferette-tool text ID [--lang N]: prints one text of the text table.
#include "tools/tool_command.h"

#include "core/text_table.h"
#include "core/translation.h"

#include <charconv>
#include <cstdio>

namespace {

// Accepts only a word that is entirely a decimal number. "12x" and "+5" both fail, since
// from_chars takes no plus sign and r.ptr must reach the end.
bool parse_number(const std::string& word, long long& value) {
    auto r = std::from_chars(word.data(), word.data() + word.size(), value);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

int print_text(const std::vector<std::string>& args) {
    long long id = 0;
    long long language = tr_get_language();
    // The id must fit an int. The language defaults to the current one and, with --lang, must lie
    // from 0 to kLanguageCount - 1. Any word count other than 1 or 3 fails.
    bool ok = !args.empty() && parse_number(args[0], id) && id >= INT32_MIN && id <= INT32_MAX;
    if (ok && args.size() == 3 && args[1] == "--lang")
        ok = parse_number(args[2], language) && language >= 0 && language < kLanguageCount;
    else if (args.size() != 1)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "usage: cofferette-tool text ID [--lang 0|1|2|3]\n");
        return 2;
    }
    // The table is registered before the language is set and the text is looked up.
    register_text_table();
    tr_set_language(static_cast<unsigned>(language));
    std::string_view text = tr(static_cast<int>(id));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

tool::ToolCommand text_command("text", "", "ID [--lang N]", print_text);

}  // namespace
