#include "codec/document_file.h"

#include "codec/compressed_buffer.h"
#include "codec/envelope.h"
#include "codec/restore_target.h"
#include "core/file_handle.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/secret.h"
#include "core/strbuf.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstring>
#include <new>

namespace {

constexpr const char* kLoadTag = "xml::load_from_encrypted_file";

int write_whole_file(const char* path, const std::string& bytes) {
    RestoreTarget target;
    if (target.open_path(path)) return 1;
    if (file_write(target.handle(), bytes.data(), bytes.size())) return fail(ERR_WRITE);
    return target.commit(0);
}

bool has_base(xml& doc, unsigned short cursor) {
    return doc.is_cursor_open(cursor);
}

// Whether the text's first element (past anything before the first "<" that a letter
// follows, as the reader skips it) has this name: how an envelope or a compressed file is
// told from a plain document without parsing the document.
bool first_element_is(std::string_view text, const char* name) {
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const char first = at + 1 < text.size() ? text[at + 1] : '\0';
        if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) continue;
        const size_t length = std::strlen(name);
        if (text.compare(at + 1, length, name) != 0) return false;
        const char after = at + 1 + length < text.size() ? text[at + 1 + length] : '\0';
        return after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after));
    }
    return false;
}

// The whole file into a raw block of the document's pool, with a NUL after it, and the
// status of the very file read.
int read_into_raw_block(xml& doc, const char* path, char*& block, size_t& size, struct stat& st) {
    block = nullptr;
    size = 0;
    FileHandle fd = INVALID_FILE_HANDLE;
    if (file_open(fd, path, FILE_OPEN_READ)) return 1;
    int result = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ? fail(ERR_OPEN) : 0;
    if (result == 0) {
        size = static_cast<size_t>(st.st_size);
        block = doc.raw_block(size + 1);
        result = size ? file_read(fd, block, size) : 0;
        block[size] = '\0';
    }
    file_close(fd);
    if (result && block) {
        doc.release_raw_block(block);
        block = nullptr;
    }
    return result;
}

// A block read for nothing goes at once; it may hold plain text, which is wiped first.
void drop_raw_block(xml& doc, char* block, size_t size) {
    explicit_bzero(block, size);
    doc.release_raw_block(block);
}

// The error line of a failed unwrapping step, whose code stays.
int unwrap_failed(const char* step, const char* file_path, const char* type) {
    const LastErrorGuard keep;
    trace_error(kLoadTag, "%s error (file=%s,type=%s)", step, file_path, type);
    return 1;
}

// An encrypted document (save mode 2, the coffer catalog's) is serialised twice through one
// small chunk: first only to learn its length, which the envelope's header holds under the
// checksum, then into the envelope a piece at a time. A large catalog is never held whole as
// text beside its tree. The chunk is wiped as a plain-text string would be.
int save_encrypted(xml& doc, unsigned short cursor, const char* file_path, const char* pass_phrase) {
    const auto serialise = [&](const StrBuf::Drain& drain) {
        StrBuf plain(StrBuf::FILE_CHUNK, drain);
        int result = doc.to_strbuf(cursor, nullptr, plain, xml::TEXT_COMPACT);
        if (result == 0) result = plain.finish();
        plain.wipe();
        return result;
    };
    size_t size = 0;
    if (serialise([&](const char*, size_t length) {
            size += length;
            return 0;
        }))
        return 1;
    return encrypt_pieces_to_file(size, serialise, file_path, pass_phrase);
}

const char* root_name(const xml& doc) {
    return doc.root() && doc.root()->name ? doc.root()->name : "";
}

}  // namespace

int xml_save_to_encrypted_file(xml& doc, unsigned short cursor, const char* file_path, int mode,
                               const char* pass_phrase) {
    if (!file_path || !*file_path || !has_base(doc, cursor)) return fail(ERR_BAD_PARAMETER);
    if (mode == DOC_ENCRYPTED) return save_encrypted(doc, cursor, file_path, pass_phrase);
    Secret plain, packed, sealed;
    if (doc.to_string(cursor, nullptr, plain.str(), xml::TEXT_COMPACT)) return 1;
    const std::string* bytes = &plain.str();
    if (mode & DOC_COMPRESSED) {
        if (compress_buffer(*bytes, path_file_name(file_path), time_now(), COMPRESS_PPMD, packed.str()))
            return 1;
        bytes = &packed.str();
    }
    if (mode & DOC_ENCRYPTED) {
        if (encrypt_to_envelope(*bytes, pass_phrase, nullptr, nullptr, sealed.str())) return 1;
        bytes = &sealed.str();
    }
    return write_whole_file(file_path, *bytes);
}

// Parses text that came out of an unwrapping step; on failure the document is cleared and
// the error line names the step.
int parse_unwrapped(xml& doc, unsigned short* cursor, int unwrapped, const std::string& text,
                    const char* step, const char* file_path, const char* type) {
    if (unwrapped == 0 && doc.parse(cursor, text.c_str()) == 0) return 0;
    const LastErrorGuard keep;
    doc.clear();
    trace_error(kLoadTag, "%s error (file=%s,type=%s)", step, file_path, type);
    return 1;
}

int xml_load_from_encrypted_file(xml& doc, unsigned short* out_cursor, const char* file_path,
                                 const char* expected_root, const char* pass_phrase) {
    if (!file_path || !*file_path) return fail(ERR_BAD_PARAMETER);
    const char* type = expected_root ? expected_root : "";
    unsigned short cursor = 0;
    Secret file, decrypted, decompressed;
    if (file_read_all(file_path, file.str()) || doc.parse(&cursor, file.str().c_str())) return 1;
    const std::string* bytes = &file.str();
    if (std::strcmp(root_name(doc), "crypt") == 0) {
        doc.clear();
        // A wrong pass phrase is only seen in what comes out: text that does not parse.
        int result = decrypt_envelope(*bytes, pass_phrase, decrypted.str());
        if (parse_unwrapped(doc, &cursor, result, decrypted.str(), "Decrypt", file_path, type)) return 1;
        bytes = &decrypted.str();
    }
    if (std::strcmp(root_name(doc), "compress") == 0) {
        doc.clear();
        int result = decompress_buffer(*bytes, decompressed.str());
        if (parse_unwrapped(doc, &cursor, result, decompressed.str(), "Decompress", file_path, type))
            return 1;
    }
    if (expected_root && std::strcmp(root_name(doc), expected_root) != 0) {
        std::string actual = root_name(doc);
        doc.clear();
        trace_error(kLoadTag, "xml root error (expected=%s,actual=%s)", expected_root, actual.c_str());
        return fail(ERR_BAD_DATA);
    }
    if (out_cursor) *out_cursor = cursor;
    return 0;
}

int xml_add_from_encrypted_file(xml& doc, unsigned short cursor, const char* path, const char* file_path,
                                const char* expected_root, const char* pass_phrase) {
    if (!file_path || !*file_path || !path || !*path) return fail(ERR_BAD_PARAMETER);
    const char* type = expected_root ? expected_root : "";
    // Read straight into a block of the document's own: the envelope is decrypted and the
    // text parsed where they lie, so a large document is read once and never cleared,
    // copied or parsed into a document of its own.
    char* block = nullptr;
    size_t size = 0;
    struct stat opened;
    if (read_into_raw_block(doc, file_path, block, size, opened)) return 1;
    // A copy this process has just fetched and checked is not checked a second time.
    const bool checked = envelope_checked_already(opened);
    char* text = block;
    size_t length = size;
    if (first_element_is(std::string_view(text, length), "crypt")) {
        size_t offset = 0;
        if (decrypt_envelope_in_place(block, size, pass_phrase, checked, offset, length)) {
            drop_raw_block(doc, block, size);
            return unwrap_failed("Decrypt", file_path, type);
        }
        // The plain text ends where the fill begins; the reader stops there.
        text = block + offset;
        text[length] = '\0';
    }
    int result;
    if (first_element_is(std::string_view(text, length), "compress")) {
        Secret decompressed;
        result = decompress_buffer(std::string_view(text, length), decompressed.str());
        drop_raw_block(doc, block, size);
        if (result) return unwrap_failed("Decompress", file_path, type);
        result = doc.add_fragment(cursor, path, decompressed.c_str());
    } else {
        result = doc.add_fragment_in_place(cursor, path, text, length);
        if (result) drop_raw_block(doc, block, size);
    }
    if (result) return 1;
    // The fragment went in as the last child of the element at path.
    xml::node* parent = xml_nodes::at(doc, cursor, path);
    xml::node* added = parent ? parent->first_child : nullptr;
    while (added && added->next) added = added->next;
    const char* name = added && added->name ? added->name : "";
    if (expected_root && std::strcmp(name, expected_root) != 0) {
        const std::string actual = name;
        // Its texts go with it, and the block with the last of them.
        if (added) xml_nodes::remove(doc, parent, added);
        trace_error(kLoadTag, "xml root error (expected=%s,actual=%s)", expected_root, actual.c_str());
        return fail(ERR_BAD_DATA);
    }
    return 0;
}
