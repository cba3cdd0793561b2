// The write check that precedes every pack and folder change, and the checks of the
// backup and the store administration commands.
#include "core/xml_nodes.h"
#include "engine/authent/authent_handlers.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/command_table.h"
#include "engine/engine_errors.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace AuthentModule {
namespace {

using authent::refuse;

constexpr std::size_t RIGHT_TEXT_MAX = 15;

// The coffer's quota in MB; 0 when it has none or it is no number.
unsigned long long coffer_quota(const std::string& coffer_id) {
    const std::string text = xml_nodes::child_text(authent::coffer_record(coffer_id), "coffer_quota");
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long quota = std::strtoull(text.c_str(), &end, 10);
    return errno || *end ? 0 : quota;
}

}  // namespace

int32_t authorize_coffer_write(xml& request, xml& response, unsigned short return_cursor) {
    const std::string right = xml_nodes::child_text(
        authent::rights_record(authent::requester_user(request), authent::requester_coffer(request)),
        "coffer_right");
    if (right.substr(0, RIGHT_TEXT_MAX).find('w') == std::string::npos)
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

int32_t authorize_coffer_member(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::requester_coffer(request);
    if (coffer_id == "operator" || coffer_id == "support" || coffer_id == "manager")
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

int32_t authorize_store_administration(xml& request, xml& response, unsigned short return_cursor) {
    const std::string coffer_id = authent::requester_coffer(request);
    if (coffer_id == "manager" || coffer_id == "support") return 0;
    if (coffer_id == "operator" || !has_admin_right(authent::requester_user(request), coffer_id))
        return refuse(response, return_cursor, ENGINE_NO_RIGHT);
    return 0;
}

int32_t authorize_pack_change(xml& request, xml& response, unsigned short return_cursor) {
    if (authorize_coffer_write(request, response, return_cursor)) return 1;
    const std::string coffer_id = authent::requester_coffer(request);
    // The store module's handler finds the quota beside the command's own fields; whatever
    // the request itself said there is overwritten.
    const std::string path = "Envelope/Body/" + command_table::request_command(request) + "/coffer_quota";
    if (request.set_text(0, path.c_str(), std::to_string(coffer_quota(coffer_id)).c_str()))
        return refuse(response, return_cursor, authent::failure_code(ENGINE_INTERNAL_ERROR));
    return 0;
}

}  // namespace AuthentModule
