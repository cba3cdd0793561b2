#include "engine/store/store_module.h"

#include "engine/command_table.h"
#include "engine/store/store_commands.h"

namespace StoreModule {

int init() {
    command_table::sort(store_module_commands, COMMAND_COUNT);
    return 0;
}

void end() {}

int find_command(xml& request) {
    return command_table::find(store_module_commands, COMMAND_COUNT, command_table::request_command(request),
                               "StoreModule");
}

int message(xml& request, xml& response) {
    return command_table::dispatch(store_module_commands, COMMAND_COUNT, request, response, "StoreModule");
}

int attach_coffer_catalog(xml&, const std::string&, const std::string&, const std::string&) {
    return 0;
}

}  // namespace StoreModule
