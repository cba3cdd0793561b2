/*
 * Saving serialises the cursor's base subtree compactly into a Secret and seals it with
 * encrypt_to_envelope. Loading decrypts with decrypt_envelope into a Secret, parses that text and
 * checks the root name. The plain text only lives in these Secret holders, which wipe it when they
 * go.
 */
#include "codec/encrypted_document.h"

#include "codec/envelope.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/trace.h"
#include "core/xml_document.h"

#include <cstring>

int save_document_to_envelope(xml& document, unsigned short cursor, const char* pass_phrase,
                              std::string& envelope) {
    envelope.clear();
    Secret text;
    const xml::node* base = document.cursor_base(cursor);
    // A cursor with no base element, or a nameless one, has nothing to serialise; the envelope
    // stays empty.
    if (!base || !base->name) return fail(ERR_BAD_PARAMETER);
    int result = document.to_string(cursor, base->name, text.str(), xml::TEXT_COMPACT);
    if (result == 0) result = encrypt_to_envelope(text.str(), pass_phrase, nullptr, nullptr, envelope);
    return result;
}

int load_document_from_envelope(xml& document, unsigned short* cursor, std::string_view envelope,
                                const char* expected_root, const char* pass_phrase) {
    Secret text;
    if (decrypt_envelope(envelope, pass_phrase, text.str())) {
        // Keeps the decryption's error code through the trace call.
        const LastErrorGuard keep;
        trace_error("load_document_from_envelope", "Decrypt error (type=%s)",
                    expected_root ? expected_root : "");
        return 1;
    }
    // A wrong pass phrase usually shows up here, as text that does not parse.
    if (document.parse(cursor, text.c_str())) return 1;
    const char* root = document.root() ? document.root()->name : nullptr;
    if (expected_root && (!root || std::strcmp(root, expected_root) != 0)) {
        trace_error("load_document_from_envelope", "xml root error (expected=%s,actual=%s)", expected_root,
                    root ? root : "");
        // A document with the wrong root is never left for the caller.
        document.clear();
        return fail(ERR_BAD_DATA);
    }
    return 0;
}
