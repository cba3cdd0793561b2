// The command table of the authentication module: rights checks and the users, coffers and
// rights commands. Handlers are listed here by command name as their commands are built; a
// command without one passes on to the next module.
#include "engine/authent/authent_commands.h"

#include "engine/authent/authent_handlers.h"

namespace AuthentModule {

constinit const HandlerTable HANDLERS = make_handler_table({
    {"backup_done", &authorize_coffer_member},
    {"backup_file", &authorize_pack_change},
    {"backup_init", &authorize_pack_change},
    {"check_store_consistency", &authorize_store_administration},
    {"copy_pack", &authorize_pack_change},
    {"delete_container", &authorize_store_administration},
    {"delete_directory", &authorize_pack_change},
    {"delete_pack", &authorize_pack_change},
    {"delete_store", &authorize_store_administration},
    {"get_backup_defs", &authorize_coffer_member},
    {"init_user_password", &init_user_password},
    {"knock", &knock},
    {"login", &login},
    {"modify_user_password", &modify_user_password},
    {"move_directory", &authorize_pack_change},
    {"modify_container", &authorize_store_administration},
    {"modify_store", &authorize_store_administration},
    {"move_pack", &authorize_pack_change},
    {"new_container", &authorize_store_administration},
    {"new_directory", &authorize_pack_change},
    {"new_pack", &authorize_pack_change},
    {"new_store", &authorize_store_administration},
    {"put_backup_defs", &authorize_coffer_write},
    {"rename_directory", &authorize_pack_change},
    {"rename_pack", &authorize_pack_change},
    {"replace_pack", &authorize_pack_change},
    {"reset_user_password", &reset_user_password},
    {"set_as_primary_container", &authorize_store_administration},
    {"set_coffer_key", &set_coffer_key},
});

}  // namespace AuthentModule
