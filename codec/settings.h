// Settings kept as values of the program's settings key (the file-backed store in
// core/settings_store.h): documents are always stored encrypted with the default key and coded
// in Base64; strings are stored plain or encrypted, as the caller asks. A null key path
// means the default key ("Software\Quillmark\Cofferette\Settings"). Store failures give
// last error 1.
#pragma once

#include <string>

class xml;

// Stores the whole document (compact form) as an encrypted value.
[[nodiscard]] int settings_save_xml(const char* value_name, xml& doc, const char* key_path = nullptr);

// Reads an encrypted document value. A missing or empty value, or one that does not
// decrypt, leaves the document as it was and fails. A value that does not parse, or whose
// root is not expected_root, leaves a new document with only that root: the result is 0
// for a wrong root and 1 for text that does not parse.
[[nodiscard]] int settings_load_xml(const char* value_name, xml& doc, const char* expected_root,
                                    const char* key_path = nullptr);

// Stores a string value (encrypted when asked); an empty text deletes the value.
[[nodiscard]] int settings_set_string(const char* value_name, const std::u16string& text,
                                      const char* key_path = nullptr, bool encrypt = false);

// Reads a string value, decrypting it when asked. The text is emptied first; an existing
// empty value is the empty text.
[[nodiscard]] int settings_get_string(const char* value_name, std::u16string& text,
                                      const char* key_path = nullptr, bool decrypt = false);
