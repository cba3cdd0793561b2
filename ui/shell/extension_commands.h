// The programs the user configured per file extension: the "Extensions" key beside the
// program's settings key, one plain string value per extension (without its dot) holding
// a command template with "%s" for the file. The file-opening helper asks it before the
// desktop's associations once it is installed.
#pragma once

#include <string>

// "Software\<registry key>\<profile>\Extensions".
std::string extensions_key();

// The configured command for the extension (a leading '.' is skipped); empty when none
// or when the extension cannot name a value.
std::string configured_extension_command(const std::string& extension);

// Makes find_open_command ask configured_extension_command first.
void install_extension_command_provider();
