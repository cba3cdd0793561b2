#include "ui/shell/customize_document.h"

#include "ui/shell/command_table.h"

// clang-format off
const int kDefaultToolbars[] = {
    cmd::NEW_DIRECTORY, cmd::NEW_PACK, cmd::NEW_FILE, cmd::NEW_PASSWORD_FILE, -1,
    cmd::EXPORT, cmd::PACK_OPEN, cmd::PROPERTIES, -1,
    cmd::CUT, cmd::COPY, cmd::PASTE, -1,
    cmd::DELETE, cmd::RENAME, -1,
    cmd::FIND, 0,
    cmd::CHANGE_PASSWORD, -1, cmd::CONTAINERS, -1,
    cmd::HELP_CONTENTS, cmd::HELP_INDEX, cmd::HELP_SEARCH, cmd::ABOUT, 0,
    0,
};
// clang-format on
