// How the tool tells what went wrong: the system's own text for the last error, with its
// placeholders filled in, and the message boxes of the codec printed instead of shown.
#pragma once

#include <string>

namespace tool {

// Prints "error N: TEXT" to standard error, where TEXT is the last error's text with its
// "%s" filled by subject (or followed by it when the text has none). Returns 1.
int report_failure(const std::string& subject);

// The text followed by its subject: "TEXT: subject", or "TEXT (subject)" when the text
// already ends a sentence; the text alone when there is no subject.
std::string with_subject(const std::string& text, const std::string& subject);

// Message boxes go to standard error; the default button answers.
void print_message_boxes();

// The system's reason for an errno value as it reads inside a sentence ("permission denied").
std::string system_reason(int error);

// The text with control characters shown as escapes ("\t", "\x1b"), so a name from a file
// cannot drive the terminal.
std::string printable(const std::string& text);
// The same, but a line break of the text stays one, and the lines after it are indented.
std::string printable_lines(const std::string& text);

}  // namespace tool
