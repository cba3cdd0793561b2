/*
 * Seals a pack description for sending: the title goes into the document, its compact text is
 * encrypted under the unmasked coffer key, and the sealed text is written to a fresh temporary
 * file. The caller gets the path only after the write has succeeded.
 */
#include "client/pack_info_attachment.h"

#include "client/coffer_key_holder.h"
#include "codec/string_crypt.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/temp_names.h"

namespace DataMan {

int write_pack_info_attachment(xml& info, const std::string& title, std::string& file) {
    file.clear();
    if (!info.root() && info.create(nullptr, "pack_info")) return 1;
    if (info.set_text(0, "pack_info/title", title.c_str())) return 1;
    // The description holds the names of the pack's files: its plain text stays in memory.
    Secret text;
    if (info.to_string(0, nullptr, text.str(), xml::TEXT_COMPACT)) return 1;
    Secret key;
    if (unmask_coffer_key(key)) return 1;
    std::string sealed;
    if (encrypt_string(text.str(), sealed, key.c_str())) return 1;
    std::string name;
    if (make_temp_file_name(name)) return 1;
    if (file_write_all(name, sealed)) {
        // The failed write's error stays the last error while the partial file is removed.
        const LastErrorGuard keep;
        (void)file_delete(name);
        return 1;
    }
    file = name;
    return 0;
}

}  // namespace DataMan
