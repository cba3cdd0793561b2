#include "client/pack_descriptions.h"

#include "client/catalog_items.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/session_state.h"
#include "codec/cipher.h"
#include "codec/string_crypt.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/sha1.h"
#include "core/trace.h"
#include "core/xml_nodes.h"

namespace DataMan {
namespace {

// The coffer key's cipher, prepared once for a run of descriptions.
class PackInfoCipher {
public:
    Cipher* get() {
        if (!tried_) {
            tried_ = true;
            Secret key;
            ready_ = has_coffer_key() && unmask_coffer_key(key) == 0 && !key.empty() &&
                     cipher_init(&cipher_, AES_DECRYPT, key.c_str()) == 0;
        }
        return ready_ ? &cipher_ : nullptr;
    }

private:
    Cipher cipher_;
    bool tried_ = false;
    bool ready_ = false;
};

// Turns the pack's "encrypted_pack_info" into its checksum and its decrypted "pack_info",
// as a merge did for every pack before: a description that does not decrypt leaves the pack
// without one. Without a coffer key the pack keeps its encrypted text for later.
void prepare(xml::node* pack, PackInfoCipher& cipher) {
    xml::node* encrypted = xml_nodes::child(pack, "encrypted_pack_info");
    if (!encrypted) return;
    Cipher* key = cipher.get();
    const std::string text = xml_nodes::text_of(encrypted);
    if (!key && !text.empty()) return;
    const LastErrorGuard keep;
    xml& d = doc();
    if (xml_nodes::set_child_text(d, pack, "pack_info_checksum", sha1_base64(text))) return;
    xml_nodes::remove(d, pack, encrypted);
    if (text.empty()) return;
    Secret plain;
    ++session_state().pack_decrypts;
    if (decrypt_string(text, plain.str(), *key)) return;
    xml_nodes::remove(d, pack, xml_nodes::child(pack, "pack_info"));
    if (!xml_nodes::add_fragment(d, pack, plain.c_str()))
        trace_error("DataMan", "a pack description does not read");
}

}  // namespace

const xml::node* pack_info(const xml::node* pack) {
    if (!pack) return nullptr;
    if (xml_nodes::child(pack, "encrypted_pack_info")) {
        // Packs with an encrypted description lie in the cached catalog: the cache is what
        // changes here, so the pack is its own.
        PackInfoCipher cipher;
        prepare(const_cast<xml::node*>(pack), cipher);
    }
    return xml_nodes::child(pack, "pack_info");
}

bool pack_info_damaged(const xml::node* pack) {
    return pack && has_coffer_key() && !pack_info(pack) && !xml_nodes::child(pack, "encrypted_pack_info");
}

std::string pack_title(const xml::node* pack) {
    return xml_nodes::child_text(pack_info(pack), "title");
}

void prepare_all_pack_infos() {
    PackInfoCipher cipher;
    for (xml::node* pack : xml_nodes::children(cached_catalog(), "pack")) prepare(pack, cipher);
}

void prepare_pack_at(unsigned short cursor) {
    if (!doc().is_cursor_open(cursor)) return;
    (void)pack_info(doc().cursor_base(cursor));
}

}  // namespace DataMan
