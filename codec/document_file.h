// Documents kept in files: plain compact text, compressed into the compressed-file format,
// wrapped in the encrypted-file envelope, or both. Everything happens in memory: the plain
// text of an encrypted document never reaches the disk. The document class lives in core,
// which cannot reach the codec, so these are free functions over it, named after the
// document operations they stand for.
#pragma once

class xml;

// Save modes: bit 0 compresses (method 1), bit 1 encrypts.
enum DocumentSaveMode : int {
    DOC_PLAIN = 0,
    DOC_COMPRESSED = 1,
    DOC_ENCRYPTED = 2,
    DOC_COMPRESSED_ENCRYPTED = 3,
};

// Writes the subtree of the cursor's base element in the form of the mode; the file is
// replaced only once complete and is readable by its owner only. A null pass phrase means
// the default key.
[[nodiscard]] int xml_save_to_encrypted_file(xml& doc, unsigned short cursor, const char* file_path, int mode,
                                             const char* pass_phrase);

// Loads a document written in any mode and checks its root name (when one is expected):
// a different root clears the document and fails with ERR_BAD_DATA.
[[nodiscard]] int xml_load_from_encrypted_file(xml& doc, unsigned short* out_cursor, const char* file_path,
                                               const char* expected_root, const char* pass_phrase);

// Loads such a file and adds its document as the last child of the element at path
// (created when missing).
[[nodiscard]] int xml_add_from_encrypted_file(xml& doc, unsigned short cursor, const char* path,
                                              const char* file_path, const char* expected_root,
                                              const char* pass_phrase);
