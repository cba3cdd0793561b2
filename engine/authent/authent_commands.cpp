// The command table of the authentication module: rights checks and the users, coffers and
// rights commands. Handlers are listed here by command name as their commands are built; a
// command without one passes on to the next module.
#include "engine/authent/authent_commands.h"

#include "engine/authent/authent_handlers.h"

namespace AuthentModule {

constinit const HandlerTable HANDLERS = make_handler_table({
    {"copy_pack", &authorize_pack_change},
    {"delete_directory", &authorize_pack_change},
    {"delete_pack", &authorize_pack_change},
    {"init_user_password", &init_user_password},
    {"knock", &knock},
    {"login", &login},
    {"modify_user_password", &modify_user_password},
    {"move_directory", &authorize_pack_change},
    {"move_pack", &authorize_pack_change},
    {"new_directory", &authorize_pack_change},
    {"new_pack", &authorize_pack_change},
    {"rename_directory", &authorize_pack_change},
    {"rename_pack", &authorize_pack_change},
    {"replace_pack", &authorize_pack_change},
    {"reset_user_password", &reset_user_password},
    {"set_coffer_key", &set_coffer_key},
});

}  // namespace AuthentModule
