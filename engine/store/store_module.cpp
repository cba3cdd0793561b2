#include "engine/store/store_module.h"

#include "engine/store/store_commands.h"

namespace StoreModule {

int init() {
    return 0;
}

int find_command(xml& request) {
    return command_table::find(command_table::request_command(request), "StoreModule");
}

int message(xml& request, xml& response) {
    return command_table::dispatch(HANDLERS, request, response, "StoreModule");
}

int attach_coffer_catalog(xml&, const std::string&, const std::string&, const std::string&) {
    return 0;
}

}  // namespace StoreModule
