// Command templates: a program and its arguments in one text, with "%s" where a file path
// goes. The template is split into arguments before anything is substituted, so a path can
// never add, split or quote arguments, and no shell ever reads it.
#pragma once

#include <string>
#include <vector>

// Splits a template into arguments: blanks separate; "..." groups (inside it \" \\ \$ \`
// stand for the character); '...' groups literally; outside quotes \ escapes the next
// character. False for an unterminated quote.
[[nodiscard]] bool split_command_line(const std::string& command, std::vector<std::string>& argv);

// Puts file into each argument: "%s" becomes the path, "%%" a single '%'. An argument
// that is the path alone and starts with '-' gets "./" in front so it cannot pass for an
// option.
void substitute_file(std::vector<std::string>& argv, const std::string& file);
