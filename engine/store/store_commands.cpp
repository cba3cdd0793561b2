// The command table of the store module: the work on the store. Handlers are listed here
// by command name as their commands are built; a command without one passes on to the
// next module.
#include "engine/store/store_commands.h"

#include "engine/store/coffer_commands.h"
#include "engine/store/folder_commands.h"
#include "engine/store/pack_commands.h"

namespace StoreModule {

constinit const HandlerTable HANDLERS = make_handler_table({
    {"copy_pack", &copy_pack},
    {"delete_directory", &delete_directory},
    {"delete_pack", &delete_pack},
    {"get_coffer_catalog", &get_coffer_catalog},
    {"get_pack", &get_pack},
    {"login", &login},
    {"logout", &logout},
    {"move_directory", &move_directory},
    {"move_pack", &move_pack},
    {"new_coffer", &new_coffer},
    {"new_directory", &new_directory},
    {"new_pack", &new_pack},
    {"rename_directory", &rename_pack},
    {"rename_pack", &rename_pack},
    {"replace_pack", &replace_pack},
    {"set_coffer_key", &set_coffer_key},
});

}  // namespace StoreModule
