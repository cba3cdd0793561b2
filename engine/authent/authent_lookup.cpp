// Stand-ins for the authentication database's lookups until it is built: no login name
// resolves and no data is attached, so requests carry the ids they name themselves.
#include "engine/authent/authent_module.h"

namespace AuthentModule {

std::string find_coffer_id(const std::string&) {
    return {};
}

std::string find_user_id(const std::string&, const std::string&) {
    return {};
}

int attach_data(xml&, const std::string&, const std::string&, const std::string&) {
    return 0;
}

}  // namespace AuthentModule
