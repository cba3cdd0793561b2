// The command table of the authentication module: rights checks and the users, coffers and
// rights commands. Handlers are listed here by command name as their commands are built; a
// command without one passes on to the next module.
#include "engine/authent/authent_commands.h"

#include "engine/authent/authent_handlers.h"

namespace AuthentModule {

// Maps each command name to its handler, and the names are kept in alphabetical order. Many
// commands map to one of the authorize_ functions for store administration, pack change, coffer
// membership or coffer write. new_coffer and delete_coffer map to refuse_command. The directory
// rights commands share the pack handlers get_pack_right and modify_pack_right. constinit makes
// the build fail unless make_handler_table can produce the table as a constant, so it is complete
// before any dynamic initialisation runs.
constinit const HandlerTable HANDLERS = make_handler_table({
    {"add_user", &add_user},
    {"backup_done", &authorize_coffer_member},
    {"backup_file", &authorize_pack_change},
    {"backup_init", &authorize_pack_change},
    {"check_store_consistency", &authorize_store_administration},
    {"copy_pack", &authorize_pack_change},
    {"delete_coffer", &refuse_command},
    {"delete_container", &authorize_store_administration},
    {"delete_directory", &authorize_pack_change},
    {"delete_pack", &authorize_pack_change},
    {"delete_store", &authorize_store_administration},
    {"delete_user", &delete_user},
    {"enable_logins", &enable_logins},
    {"get_active_users", &get_active_users},
    {"get_all_coffers", &get_all_coffers},
    {"get_all_users", &get_all_users},
    {"get_backup_defs", &authorize_coffer_member},
    {"get_coffer_data", &get_coffer_data},
    {"get_directory_right", &get_pack_right},
    {"get_log", &get_log},
    {"get_pack_right", &get_pack_right},
    {"get_server_status", &get_server_status},
    {"get_todays_statistics", &get_todays_statistics},
    {"get_user_data", &get_user_data},
    {"init_user_password", &init_user_password},
    {"knock", &knock},
    {"login", &login},
    {"modify_coffer_data", &modify_coffer_data},
    {"modify_container", &authorize_store_administration},
    {"modify_directory_right", &modify_pack_right},
    {"modify_pack_right", &modify_pack_right},
    {"modify_store", &authorize_store_administration},
    {"modify_user_data", &modify_user_data},
    {"modify_user_password", &modify_user_password},
    {"modify_user_rights", &modify_user_rights},
    {"move_directory", &authorize_pack_change},
    {"move_pack", &authorize_pack_change},
    {"new_coffer", &refuse_command},
    {"new_container", &authorize_store_administration},
    {"new_directory", &authorize_pack_change},
    {"new_pack", &authorize_pack_change},
    {"new_store", &authorize_store_administration},
    {"new_user", &new_user},
    {"permit_user", &permit_user},
    {"put_backup_defs", &authorize_coffer_write},
    {"rename_directory", &authorize_pack_change},
    {"rename_pack", &authorize_pack_change},
    {"replace_pack", &authorize_pack_change},
    {"reset_user_password", &reset_user_password},
    {"set_as_primary_container", &authorize_store_administration},
    {"set_coffer_key", &set_coffer_key},
    {"stop", &stop},
    {"suspend_user", &suspend_user},
});

}  // namespace AuthentModule
