/*
 * Stores and recovers one user's coffer key. write_key_file masks each key character, puts the
 * creation time, login name and masked key into an XML document "KeyFile", seals it under the
 * password into an envelope, writes it and makes it owner-read-only. read_key_file turns a folder
 * path into the login name's file, bounds the size, decrypts the document, requires the stored
 * login name to match, and unmasks the key into the caller's buffer. key_file_name is the one
 * place a login name becomes a file name.
 */
#include "codec/key_file.h"

#include "codec/coffer_key.h"
#include "codec/document_file.h"
#include "codec/encrypted_document.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/secret.h"
#include "core/time_format.h"
#include "core/trace.h"
#include "core/utf.h"
#include "core/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace {

// A key file is well under a kilobyte; anything far larger is not one.
constexpr uint64_t KEY_FILE_MAX_SIZE = 1 << 20;

// The key's characters masked, as UTF-8 text; the UTF-16 units on the way live in a Secret too.
Secret masked_key_text(const char* key) {
    // Each key byte XORed with the mask becomes one UTF-16 unit, built in a Secret rather than a
    // plain buffer.
    Secret units;
    units.resize(COFFER_KEY_LENGTH * sizeof(char16_t));
    for (int i = 0; i < COFFER_KEY_LENGTH; ++i) {
        const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(key[i]) ^ COFFER_KEY_MASK);
        std::memcpy(units.data() + i * sizeof unit, &unit, sizeof unit);
    }
    std::string text = utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), COFFER_KEY_LENGTH));
    Secret masked;
    masked.take(text);
    return masked;
}

int resolve_key_file_path(const std::string& login_name, const std::string& path, std::string& file) {
    struct stat st;
    // A path that does not exist is reported as a bad parameter.
    if (::stat(path.c_str(), &st) != 0) return fail(ERR_BAD_PARAMETER);
    if (!S_ISDIR(st.st_mode)) {
        file = path;
        return 0;
    }
    std::string name;
    if (key_file_name(login_name, name)) return 1;
    // A slash is added only when the folder lacks one, so "keys" and "keys/" both give "keys/"
    // plus the name.
    file = path + (path.back() == '/' ? "" : "/") + name;
    return 0;
}

}  // namespace

int key_file_name(const std::string& login_name, std::string& name) {
    // Any ".." is refused, even inside a longer name such as "a..b", on top of what
    // path_component_is_valid rejects.
    if (!path_component_is_valid(login_name) || login_name.find("..") != std::string::npos)
        return fail(ERR_BAD_PARAMETER);
    name = login_name + KEY_FILE_EXTENSION;
    return 0;
}

int write_key_file(const char* key, const std::string& login_name, const std::string& path,
                   const char* password) {
    // strlen requires the key to be NUL-terminated at exactly the key length.
    if (!key || std::strlen(key) != COFFER_KEY_LENGTH || login_name.empty() || path.empty())
        return fail(ERR_BAD_PARAMETER);
    xml document;
    unsigned short cursor = 0;
    const Secret masked = masked_key_text(key);
    const std::string created_on = time_format(time_now());
    std::string envelope;
    int result = document.create(&cursor, "KeyFile");
    if (result == 0) result = document.set_text(cursor, "KeyFile/created_on", created_on.c_str());
    if (result == 0) result = document.set_text(cursor, "KeyFile/coffer_login_name", login_name.c_str());
    if (result == 0) result = document.set_text(cursor, "KeyFile/key", masked.c_str());
    if (result == 0) result = save_document_to_envelope(document, cursor, password, envelope);
    // Any failure building or sealing the document returns 1 with no further code of its own.
    if (result) return 1;

    if (file_write_all(path, envelope)) {
        trace_error("write_key_file", "cannot write the key file %s", path.c_str());
        return 1;
    }
    // A chmod failure reports ERR_MODIFY although the file has already been written.
    if (::chmod(path.c_str(), S_IRUSR) != 0) return fail(ERR_MODIFY);
    return 0;
}

int read_key_file(const std::string& login_name, const std::string& path, const char* password, char* key,
                  size_t key_size) {
    // key_size must exceed the key length to leave room for the terminating NUL.
    if (!key || key_size <= COFFER_KEY_LENGTH || login_name.empty() || path.empty())
        return fail(ERR_BAD_PARAMETER);
    // Emptied first, so every failure below leaves an empty string in key.
    key[0] = '\0';
    std::string file;
    uint64_t size = 0;
    if (resolve_key_file_path(login_name, path, file) || file_get_size(file, size)) return 1;
    // Files over the cap are refused before any decryption is attempted.
    if (size > KEY_FILE_MAX_SIZE) return fail(ERR_BAD_DATA);

    // Read as every other encrypted document is, so each form the engine writes its own
    // files in (compressed inside the envelope too) is a key file here as well.
    xml document;
    unsigned short cursor = 0;
    if (xml_load_from_encrypted_file(document, &cursor, file.c_str(), "KeyFile", password)) return 1;
    char stored_login[1024];
    // The stored name must equal the given one exactly, so a key file copied under another login
    // name is refused.
    if (document.get_text(cursor, "KeyFile/coffer_login_name", stored_login, sizeof stored_login) ||
        login_name != stored_login)
        return fail(ERR_BAD_PARAMETER);

    // Four UTF-8 bytes per key character plus two, which leaves room for the terminator.
    char masked[4 * COFFER_KEY_LENGTH + 2];
    if (document.get_text(cursor, "KeyFile/key", masked, sizeof masked)) return 1;
    std::u16string wide = utf8_to_utf16(masked);
    // The masked text is wiped as soon as it is converted.
    explicit_bzero(masked, sizeof masked);
    // A decoded key of the wrong length is bad data, and nothing is copied into key.
    const bool fits = wide.size() == COFFER_KEY_LENGTH;
    // XORing each unit's low byte with the mask undoes masked_key_text.
    for (size_t i = 0; fits && i < wide.size(); ++i)
        key[i] = static_cast<char>(static_cast<uint8_t>(wide[i]) ^ COFFER_KEY_MASK);
    if (fits) key[COFFER_KEY_LENGTH] = '\0';
    // The UTF-16 form came from the converter; it is overwritten here rather than freed as it is.
    explicit_bzero(wide.data(), wide.size() * sizeof(char16_t));
    return fits ? 0 : fail(ERR_BAD_DATA);
}
