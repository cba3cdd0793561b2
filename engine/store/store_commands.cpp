// The command table of the store module: the work on the store. Handlers are listed here
// by command name as their commands are built; a command without one passes on to the
// next module.
#include "engine/store/store_commands.h"

namespace StoreModule {

constinit const HandlerTable HANDLERS = make_handler_table({});

}  // namespace StoreModule
