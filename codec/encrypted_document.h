// Documents kept in the encrypted-file envelope, built and read in memory so that their
// plain text never reaches the disk: the compact text form of a subtree inside the
// envelope (no owner, no pack_info).
#pragma once

#include <string>
#include <string_view>

class xml;

// Serialises the subtree of the cursor's base element compactly and encrypts it under the
// pass phrase (null or empty: the default key material).
[[nodiscard]] int save_document_to_envelope(xml& document, unsigned short cursor, const char* pass_phrase,
                                            std::string& envelope);

// Decrypts the envelope and parses its text into the document. With an expected root
// name, another root clears the document and fails with ERR_BAD_DATA. A damaged envelope keeps
// the envelope's code; a wrong pass phrase shows as text that does not parse or has
// another root.
[[nodiscard]] int load_document_from_envelope(xml& document, unsigned short* cursor,
                                              std::string_view envelope, const char* expected_root,
                                              const char* pass_phrase);
