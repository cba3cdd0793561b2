#include "client/pack_requests.h"

#include "core/last_error.h"

namespace DataMan {

// Not built yet: every request fails without sending.
int get_pack_right(xml&) {
    return fail(ERR_FAILED);
}
int get_pack(std::string& file_name) {
    file_name.clear();
    return fail(ERR_FAILED);
}
int get_pack_by_id(const std::u16string&, std::string& file_name) {
    file_name.clear();
    return fail(ERR_FAILED);
}
int replace_pack(const std::string&) {
    return fail(ERR_FAILED);
}
int new_pack(const std::string&, const std::optional<std::u16string>&, const std::u16string&) {
    return fail(ERR_FAILED);
}
int delete_pack() {
    return fail(ERR_FAILED);
}
int delete_pack_by_id(const std::u16string&) {
    return fail(ERR_FAILED);
}
int rename_pack(const std::u16string&) {
    return fail(ERR_FAILED);
}
int move_pack(const std::optional<std::u16string>&) {
    return fail(ERR_FAILED);
}
int copy_pack(const std::optional<std::u16string>&) {
    return fail(ERR_FAILED);
}
int move_pack_to_cur_dir(const std::u16string&) {
    return fail(ERR_FAILED);
}
int copy_pack_to_cur_dir(const std::u16string&) {
    return fail(ERR_FAILED);
}

}  // namespace DataMan
