// The main window's command ids, what a command's row holds of its key and its update rule
// (the rows themselves, with their handlers, are the frame's: ui/frame/frame_commands), and
// the one function that computes whether a command is enabled (and checked) from what the
// window knows at that moment. The rules are pure so every handler can ask them again when
// it is triggered.
#pragma once

#include "core/text_ids.h"

#include <string>

namespace cmd {

constexpr int NEW_DIRECTORY = TEXT_CMD_NEW_DIRECTORY;
constexpr int NEW_PACK = TEXT_CMD_NEW_PACK;
constexpr int NEW_FILE = TEXT_CMD_NEW_FILE;
constexpr int NEW_PASSWORD_FILE = TEXT_CMD_NEW_PASSWORD_FILE;
constexpr int EXPORT = TEXT_CMD_EXPORT;
constexpr int PACK_OPEN = TEXT_CMD_PACK_OPEN;
constexpr int DELETE = TEXT_CMD_DELETE;
constexpr int RENAME = TEXT_CMD_RENAME;
constexpr int CUT = TEXT_CMD_CUT;
constexpr int PASTE = TEXT_CMD_PASTE;
constexpr int LOGIN_INFO = TEXT_CMD_LOGIN_INFO;
constexpr int CONTAINERS = TEXT_CMD_CONTAINERS;
constexpr int FIND = TEXT_CMD_FIND;
constexpr int PROPERTIES = TEXT_CMD_PROPERTIES;
constexpr int COPY = TEXT_CMD_COPY;
constexpr int SHOW_CLIPBOARD = TEXT_CMD_SHOW_CLIPBOARD;
constexpr int BACKUP = TEXT_CMD_BACKUP;
constexpr int CHANGE_PASSWORD = TEXT_POPUP_ADMIN_USERS;
constexpr int SCHEME_LUNA_BLUE = TEXT_CMD_SCHEME_LUNA_BLUE;
constexpr int SCHEME_LUNA_SILVER = TEXT_CMD_SCHEME_LUNA_SILVER;
constexpr int SCHEME_VS2005 = TEXT_CMD_SCHEME_VS2005;
constexpr int CHANGE_LANGUAGE = TEXT_CMD_CHANGE_LANGUAGE;
constexpr int SETTINGS = TEXT_CMD_SETTINGS;
constexpr int CUSTOMIZE = TEXT_CMD_CUSTOMIZE;
constexpr int HELP_SEARCH = TEXT_CMD_HELP_SEARCH;
constexpr int TOOLBAR_FIRST = TEXT_CMD_TOOLBAR;
constexpr int TOOLBAR_COUNT = 4;
// The toolbar toggles are counted from the first; each has its own row.
static_assert(TEXT_CMD_TOOLBAR1 == TOOLBAR_FIRST + 1 && TEXT_CMD_TOOLBAR2 == TOOLBAR_FIRST + 2 &&
              TEXT_CMD_TOOLBAR3 == TOOLBAR_FIRST + 3);
constexpr int ABOUT = TEXT_CMD_ABOUT;
constexpr int EXIT = TEXT_CMD_EXIT;
constexpr int HELP_INDEX = TEXT_CMD_HELP_INDEX;
constexpr int HELP_CONTENTS = TEXT_CMD_HELP_CONTENTS;

}  // namespace cmd

// How a command's enabled state is decided.
enum class CommandRule {
    ALWAYS,
    PACK_SELECTED,    // focus in the list and a current pack (Export, Pack open, Copy, Properties)
    ITEM_WRITABLE,    // a writable folder (not the root) in the tree, or writable pack in the list
    FOLDER_WRITABLE,  // packs may be created in the current folder
    PASTE,            // the paste rule
    CLIPBOARD_HOLDS,  // the clipboard holds files or an item of this program
    SCHEME,           // always enabled, checked when it is the current scheme
    TOOLBAR,          // the toolbar exists; checked when it is visible
};

struct CommandDef {
    int id;
    CommandRule rule;
    const char* key;  // the accelerator as Qt reads it; null for none
};

enum class FocusSide { NONE, TREE, LIST };

// What the clipboard holds, as the exchange reports it.
struct ClipboardState {
    bool files = false;  // file paths a file manager can take
    bool ours = false;   // an item of this program (with files: a pack; without: a folder)
};

// Everything the rules read.
struct CommandContext {
    FocusSide focus = FocusSide::NONE;
    bool editing = false;             // a name editor has the keyboard
    bool cur_dir_is_root = true;      // the current folder's id is empty
    bool may_write_folder = false;    // the current folder may be written
    bool cur_pack_open = false;       // a current pack is selected
    bool may_write_cur_pack = false;  // and may be written
    bool cur_pack_single = false;     // its subtype is "file" or "password_file"
    bool exchange = false;            // the clipboard and drag exchange is installed
    ClipboardState clipboard;
    std::string cut_folder_id;    // the cut or copied folder, when the clipboard holds ours
    std::string cur_dir_long_id;  // "/" for the root
    int scheme = 0;
    bool has_handler = true;  // the command's handler exists in this build
    bool toolbar_exists = false;
    bool toolbar_visible = false;
};

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

// The rule of the command applied to the context. A command without a handler is never
// enabled, so a key or button never looks as if it did something it cannot.
CommandState command_state(const CommandDef& def, const CommandContext& context);

// Whether the folder with that id lies on the long id (it is that folder or one of its
// ancestors), compared by whole path components.
bool long_id_contains(const std::string& long_id, const std::string& folder_id);
