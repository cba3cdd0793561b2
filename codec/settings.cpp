/*
 * Documents and strings become values of the settings store under a key path, documents always
 * through encrypt_string with the default key and strings only when asked. Loading runs the chain
 * backwards: read, decrypt, parse, then check the root element.
 */
#include "codec/settings.h"

#include "codec/string_crypt.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/utf.h"
#include "core/xml_document.h"

#include <cstring>

int settings_save_xml(const char* value_name, xml& doc, const char* key_path) {
    // A document without a root has nothing to store and is refused before anything is written.
    if (!doc.root()) return fail(ERR_BAD_PARAMETER);
    std::string text;
    if (doc.to_string(0, nullptr, text, xml::TEXT_COMPACT)) return 1;
    std::string sealed;
    if (encrypt_string(text, sealed, nullptr)) return 1;
    return settings_store_write(key_path, value_name, sealed);
}

int settings_load_xml(const char* value_name, xml& doc, const char* expected_root, const char* key_path) {
    std::string stored;
    if (settings_store_read(key_path, value_name, stored)) return 1;
    if (stored.empty()) {
        // A value that exists but is empty counts as a failure with last error 1, and the document
        // stays untouched.
        set_last_error(1);
        return 1;
    }
    std::string text;
    if (decrypt_string(stored, text, nullptr)) return 1;
    unsigned short cursor = 0;
    const int parsed = doc.parse(&cursor, text.c_str());
    // root stays null when parsing failed or the document has no root, so both cases fall to the
    // creation branches below.
    const char* root = parsed == 0 && doc.root() ? doc.root()->name : nullptr;
    if (parsed == 0 && expected_root && root && std::strcmp(root, expected_root) == 0) return 0;
    // Without an expected root, any document that parses is accepted.
    if (parsed == 0 && !expected_root) return 0;
    // Another root gives an empty document; so does a text that does not parse, whose code stands.
    if (parsed == 0) return doc.create(&cursor, expected_root);
    // The guard keeps the parse error as the last error across create; with no expected root the
    // new document's root is named "root".
    const LastErrorGuard keep;
    (void)doc.create(&cursor, expected_root ? expected_root : "root");
    return 1;
}

int settings_set_string(const char* value_name, const std::u16string& text, const char* key_path,
                        bool encrypt) {
    // Storing an empty text removes the value, so reading it back gives an empty text again.
    if (text.empty()) return settings_store_delete(key_path, value_name);
    std::string value = utf16_to_utf8(text);
    if (encrypt) {
        std::string sealed;
        if (encrypt_string(value, sealed, nullptr)) return 1;
        value = std::move(sealed);
    }
    return settings_store_write(key_path, value_name, value);
}

int settings_get_string(const char* value_name, std::u16string& text, const char* key_path, bool decrypt) {
    text.clear();
    std::string stored;
    if (settings_store_read(key_path, value_name, stored)) return 1;
    // An empty stored value skips decryption and comes back as empty text.
    if (decrypt && !stored.empty()) {
        std::string plain;
        if (decrypt_string(stored, plain, nullptr)) return 1;
        stored = std::move(plain);
    }
    text = utf8_to_utf16(stored);
    return 0;
}
