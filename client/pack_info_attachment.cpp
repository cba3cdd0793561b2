#include "client/pack_info_attachment.h"

#include "core/last_error.h"

namespace DataMan {

int write_pack_info_attachment(xml&, const std::string&, std::string& file) {
    file.clear();
    return fail(ERR_FAILED);
}

}  // namespace DataMan
