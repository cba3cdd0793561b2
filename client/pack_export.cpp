#include "client/pack_export.h"

#include "client/catalog_items.h"
#include "client/coffer_key_holder.h"
#include "client/pack_requests.h"
#include "client/password_record.h"
#include "codec/document_file.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"

namespace DataMan {
namespace {

std::string subtype_of(const std::string& pack_id) {
    CatalogItem item;
    if (catalog_item(pack_id, item)) return {};
    return xml_nodes::child_text(item.element, "pack_subtype");
}

// The pack holds the record wrapped under the default key; the user gets the document. A
// file that does not load as a record stays as it came out: any other document under the
// default key (a pack made elsewhere) must not come out in the clear.
void unwrap_password_file(const std::string& path) {
    const LastErrorGuard keep;
    xml doc;
    if (xml_load_from_encrypted_file(doc, nullptr, path.c_str(), PASSWORD_FILE_ROOT, nullptr) == 0)
        (void)doc.save(0, path.c_str(), xml::TEXT_PRETTY);
}

int extract_fetched(const std::string& fetched, const std::string& folder, ProgressCallback progress,
                    ExportedPack& out) {
    Secret key;
    if (unmask_coffer_key(key)) return 1;
    PackFile pack;
    pack.leave_out_unsafe_names();
    const int rc = pack.extract(fetched, folder, key.str(), progress, &out.first_path);
    out.left_out = pack.left_out();
    out.description_damaged = rc && pack.description_unreadable();
    return rc;
}

}  // namespace

int export_pack(const std::string& pack_id, const std::string& folder, ProgressCallback progress,
                ExportedPack& out, const ExportCheck& check) {
    out = ExportedPack{};
    const std::string subtype = subtype_of(pack_id);
    std::string fetched;
    if (get_pack_by_id(pack_id, fetched, progress)) {
        out.file_lost = get_last_error() == ENGINE_NO_WHOLE_COPY;
        return 1;
    }
    int rc = check ? check(fetched) : 0;
    if (rc == 0) rc = extract_fetched(fetched, folder, progress, out);
    {
        const LastErrorGuard keep;
        if (path_exists(fetched)) (void)file_delete(fetched);
    }
    if (rc) return 1;
    if (subtype == PASSWORD_FILE_SUBTYPE && !out.first_path.empty()) unwrap_password_file(out.first_path);
    return 0;
}

}  // namespace DataMan
