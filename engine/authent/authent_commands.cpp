// The command table of the authentication module: rights checks and the users, coffers and
// rights commands. Handlers are listed here by command name as their commands are built; a
// command without one passes on to the next module.
#include "engine/authent/authent_commands.h"

namespace AuthentModule {

constinit const HandlerTable HANDLERS = make_handler_table({});

}  // namespace AuthentModule
