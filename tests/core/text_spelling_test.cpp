// Spell check of the Hungarian, Italian and Czech columns with hunspell and the Debian
// dictionaries (scripts/setup installs both). Only the words listed here may be unknown.
#include "core/text_table.h"

#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Column {
    unsigned language;
    const char* dictionary;
    // Product and theme names, key and function names, and deliberate abbreviations.
    std::set<std::string> allowed;
};

const std::set<std::string> kNames = {"Cofferette", "Luna", "Blue", "Silver", "Visual", "Studio", "Windows",
                                      "Lempel", "Ziv", "Lempel-Ziv", "Ctrl", "SOAP", "SockOpt", "fcntl",
                                      "mmap", "select", "GB", "MB",
                                      // the Debian package that finds the desktop's browser
                                      "xdg-utils", "xdg", "utils"};

std::set<std::string> with_names(std::initializer_list<std::string> own) {
    std::set<std::string> all = kNames;
    all.insert(own.begin(), own.end());
    return all;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// hunspell's tokenizer splits an elided Italian article or preposition from its word and
// then does not know the stub ("dell'archivio" gives "dell"), so the stubs go first.
std::string without_italian_elisions(const std::string& text) {
    static const std::set<std::string> stubs = {"l",    "L",    "dell", "nell", "Nell",
                                                "sull", "dall", "all",  "un",   "quest"};
    std::string out;
    std::size_t word_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_letter(text[i]) && text[i] != '\'') word_start = out.size() + 1;
        if (text[i] == '\'' && word_start <= out.size() && stubs.contains(out.substr(word_start))) {
            out.erase(word_start);
            out += ' ';
            word_start = out.size();
            continue;
        }
        out += text[i];
    }
    return out;
}

// What the speller sees: no accelerator keys, placeholders or mnemonic marks.
std::string spoken_text(std::string_view text, unsigned language) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t') {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
            out += ' ';
        } else if (c == '%') {
            std::size_t end = i + 1;
            if (end + 1 < text.size() && text[end] == '.') end += 2;
            i = std::min(end, text.size() - 1);
            out += ' ';
        } else if (c != '&') {
            out += c;
        }
    }
    return language == LANG_ITALIAN ? without_italian_elisions(out) : out;
}

std::set<std::string> unknown_words(const std::string& file, const char* dictionary) {
    std::string command = std::string("hunspell -i utf-8 -l -d ") + dictionary + " '" + file + "'";
    std::set<std::string> words;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return words;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string word(line);
        while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
        if (!word.empty()) words.insert(word);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return words;
}

class TextSpelling : public testsupport::TempDirTest {};

TEST_F(TextSpelling, TranslationsHaveNoUnknownWords) {
    const Column columns[] = {
        {LANG_HUNGARIAN, "hu_HU", with_names({"HTTP-fejléc", "SOAP-boríték", "socket", "Socket"})},
        {LANG_ITALIAN, "it_IT", with_names({"socket", "comm", "min"})},
        {LANG_CZECH, "cs_CZ", with_names({"atd", "pozn", "Debianu"})},
    };
    ASSERT_EQ(std::system("command -v hunspell >/dev/null 2>&1"), 0)
        << "hunspell is not installed (scripts/setup installs it)";
    for (const Column& column : columns) {
        const std::string dic = std::string("/usr/share/hunspell/") + column.dictionary + ".dic";
        ASSERT_TRUE(file_exists(dic)) << dic << " is missing (scripts/setup installs it)";
        std::ostringstream texts;
        for (const TranslationRecord& r : text_table())
            texts << spoken_text(r.text[column.language], column.language) << '\n';
        const std::string file = path(std::string(column.dictionary) + ".txt");
        testsupport::write_file(file, texts.str());
        const std::set<std::string> unknown = unknown_words(file, column.dictionary);
        // The product name is in no dictionary: seeing it shows that the check ran.
        EXPECT_TRUE(unknown.contains("Cofferette")) << column.dictionary;
        std::string unexpected;
        for (const std::string& word : unknown) {
            if (!column.allowed.contains(word)) unexpected += word + " ";
        }
        EXPECT_EQ(unexpected, "") << column.dictionary;
    }
}

}  // namespace
