// The command table of the store module: the work on the store. Handlers are listed here
// by command name as their commands are built; a command without one passes on to the
// next module.
#include "engine/store/store_commands.h"

#include "engine/store/backup_commands.h"
#include "engine/store/coffer_commands.h"
#include "engine/store/folder_commands.h"
#include "engine/store/pack_commands.h"
#include "engine/store/store_admin_commands.h"

namespace StoreModule {

constinit const HandlerTable HANDLERS = make_handler_table({
    {"backup_done", &backup_done},
    {"backup_file", &backup_file},
    {"backup_init", &backup_init},
    {"check_store_consistency", &check_store_consistency},
    {"copy_pack", &copy_pack},
    {"delete_container", &delete_container},
    {"delete_directory", &delete_directory},
    {"delete_pack", &delete_pack},
    {"delete_store", &delete_store},
    {"get_backup_defs", &get_backup_defs},
    {"get_coffer_catalog", &get_coffer_catalog},
    {"get_pack", &get_pack},
    {"get_store_catalog", &get_store_catalog},
    {"login", &login},
    {"logout", &logout},
    {"modify_container", &modify_container},
    {"modify_store", &modify_store},
    {"move_directory", &move_directory},
    {"move_pack", &move_pack},
    {"new_coffer", &new_coffer},
    {"new_container", &new_container},
    {"new_directory", &new_directory},
    {"new_pack", &new_pack},
    {"new_store", &new_store},
    {"put_backup_defs", &put_backup_defs},
    {"rename_directory", &rename_pack},
    {"rename_pack", &rename_pack},
    {"replace_pack", &replace_pack},
    {"set_as_primary_container", &set_as_primary_container},
    {"set_coffer_key", &set_coffer_key},
});

}  // namespace StoreModule
