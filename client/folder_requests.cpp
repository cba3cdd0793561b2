#include "client/folder_requests.h"

#include "core/last_error.h"

namespace DataMan {

// Not built yet: every request fails without sending.
int new_directory(const std::u16string&, std::u16string& new_id, const std::optional<std::u16string>&) {
    new_id.clear();
    return fail(ERR_FAILED);
}
int delete_directory() {
    return fail(ERR_FAILED);
}
int rename_directory(const std::u16string&) {
    return fail(ERR_FAILED);
}
int move_directory(const std::u16string&, const std::optional<std::u16string>&) {
    return fail(ERR_FAILED);
}

}  // namespace DataMan
