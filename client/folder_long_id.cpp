#include "client/folder_long_id.h"

#include "core/last_error.h"

namespace DataMan {

int folder_long_id(const std::string&, std::string& out) {
    out.clear();
    return fail(ERR_FAILED);
}
int catalog_pack_path(const std::string&, std::string& out) {
    out.clear();
    return fail(ERR_FAILED);
}

}  // namespace DataMan
