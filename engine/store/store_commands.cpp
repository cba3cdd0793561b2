// The command table of the store module: the work on the store. Handlers are listed here
// by command name as their commands are built; a command without one passes on to the
// next module.
#include "engine/store/store_commands.h"

#include "engine/store/coffer_commands.h"

namespace StoreModule {

constinit const HandlerTable HANDLERS = make_handler_table({
    {"get_coffer_catalog", &get_coffer_catalog},
    {"login", &login},
    {"logout", &logout},
    {"new_coffer", &new_coffer},
    {"set_coffer_key", &set_coffer_key},
});

}  // namespace StoreModule
