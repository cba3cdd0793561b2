// The file-backed stand-in for the registry key of the program's profile: one XML file
// per key under the settings folder, one element per value. The folder is 0700, the files
// 0600, and every write goes to a file beside the key's file, is flushed and renamed over
// it, so a crash never leaves a half-written key. Failures set last error 1, as the
// registry functions this replaces do.
#pragma once

#include <string>

// The registry key name and profile name the application sets at start-up ("Quillmark"
// and "Cofferette" until then).
void settings_set_profile(const char* registry_key, const char* profile);

// "Software\" + registry key + "\" + profile + "\Settings": where the settings live.
std::string settings_default_key();

// COFFERETTE_CONFIG_DIR when set, else ${XDG_CONFIG_HOME:-~/.config}/<registry key>/<profile>.
std::string settings_folder();

// A key path (null for the default key) turned into its file: what follows
// "Software\<registry key>\<profile>\" (or the whole path) gives folders and the file name.
// Empty when a piece of it cannot be a file name.
std::string settings_key_file(const char* key_path);

// Reads a value; last error 1 when the key or the value does not exist.
[[nodiscard]] int settings_store_read(const char* key_path, const char* value_name, std::string& value);
// Writes a value, creating the key. Last error 1 when it cannot be written.
[[nodiscard]] int settings_store_write(const char* key_path, const char* value_name,
                                       const std::string& value);
// Deletes a value; a missing value or key is success.
[[nodiscard]] int settings_store_delete(const char* key_path, const char* value_name);

// Tests only: called after the new file is flushed and before it replaces the old one.
void settings_store_set_before_rename_hook(void (*hook)());
