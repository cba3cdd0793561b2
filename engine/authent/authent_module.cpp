#include "engine/authent/authent_module.h"

#include "engine/authent/authent_commands.h"
#include "engine/command_table.h"

namespace AuthentModule {

int init() {
    command_table::sort(authent_module_commands, COMMAND_COUNT);
    return 0;
}

void end() {}

int find_command(xml& request) {
    return command_table::find(authent_module_commands, COMMAND_COUNT,
                               command_table::request_command(request), "AuthentModule");
}

int message(xml& request, xml& response) {
    return command_table::dispatch(authent_module_commands, COMMAND_COUNT, request, response,
                                   "AuthentModule");
}

}  // namespace AuthentModule
