/*
 * Computes SHA-1 digests as Base64 text: over two strings joined by "/" for the password code and
 * the coffer key stamp, and over a document node's text.
 */
#include "codec/password_code.h"

#include "core/base64.h"
#include "core/sha1.h"
#include "core/xml_nodes.h"

#include <cstring>

namespace {

// Fed piece by piece, so the secret is never copied into a joined string.
std::string digest_of_pair(std::string_view first, std::string_view second) {
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, first.data(), first.size());
    sha1_update(context, "/", 1);
    sha1_update(context, second.data(), second.size());
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(context, digest);
    // Wipes the hash state, which held secret bytes, before it leaves scope.
    explicit_bzero(&context, sizeof context);
    // The 20 digest bytes become 28 Base64 characters, the last one padding.
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

std::string make_password_code(std::string_view login_name, std::string_view password) {
    return digest_of_pair(login_name, password);
}

std::string make_coffer_key_stamp(std::string_view coffer_key, std::string_view coffer_id) {
    return digest_of_pair(coffer_key, coffer_id);
}

std::string digest_xml_value(const char* path, xml& document, unsigned short cursor) {
    const xml::node* n = xml_nodes::at(document, cursor, path);
    const char* text = n && n->text ? n->text : "";
    return sha1_base64(text);
}
