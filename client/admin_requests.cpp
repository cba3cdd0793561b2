#include "client/admin_requests.h"

#include "core/last_error.h"

namespace DataMan {

int get_store_catalog(xml&) {
    return fail(ERR_FAILED);
}

int modify_store(const std::u16string&, const std::u16string&) {
    return fail(ERR_FAILED);
}

int new_container(const std::u16string&, xml&) {
    return fail(ERR_FAILED);
}

int modify_container(const std::u16string&, const std::u16string&, const std::u16string&) {
    return fail(ERR_FAILED);
}

int delete_container(const std::u16string&, const std::u16string&) {
    return fail(ERR_FAILED);
}

int set_as_primary_container(const std::u16string&, const std::u16string&) {
    return fail(ERR_FAILED);
}

bool may_administer_store() {
    return false;
}

}  // namespace DataMan
