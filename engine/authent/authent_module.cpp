#include "engine/authent/authent_module.h"

#include "engine/authent/authent_commands.h"

namespace AuthentModule {
namespace {

const HandlerTable* g_handlers = &HANDLERS;

}  // namespace

int init() {
    return 0;
}

int find_command(xml& request) {
    return command_table::find(command_table::request_command(request), "AuthentModule");
}

int message(xml& request, xml& response) {
    return command_table::dispatch(*g_handlers, request, response, "AuthentModule");
}

void set_handlers(const HandlerTable* handlers) {
    g_handlers = handlers ? handlers : &HANDLERS;
}

}  // namespace AuthentModule
