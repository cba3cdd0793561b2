// The main window's command table: one entry per command id with its key and its update
// rule, and the one function that computes whether a command is enabled (and checked)
// from what the window knows at that moment. The rules are pure so every handler can ask
// them again when it is triggered.
#pragma once

#include <span>
#include <string>

namespace cmd {

constexpr int NEW_DIRECTORY = 20201;
constexpr int NEW_PACK = 20202;
constexpr int NEW_FILE = 20203;
constexpr int NEW_PASSWORD_FILE = 20204;
constexpr int EXPORT = 20205;
constexpr int PACK_OPEN = 20206;
constexpr int DELETE = 20208;
constexpr int RENAME = 20209;
constexpr int CUT = 20210;
constexpr int PASTE = 20211;
constexpr int LOGIN_INFO = 20212;
constexpr int CONTAINERS = 20213;
constexpr int FIND = 20214;
constexpr int PROPERTIES = 20215;
constexpr int COPY = 20216;
constexpr int SHOW_CLIPBOARD = 20217;
constexpr int BACKUP = 20218;
constexpr int CHANGE_PASSWORD = 27011;
constexpr int SCHEME_LUNA_BLUE = 27013;
constexpr int SCHEME_LUNA_SILVER = 27014;
constexpr int SCHEME_VS2005 = 27015;
constexpr int CHANGE_LANGUAGE = 27016;
constexpr int SETTINGS = 27017;
constexpr int CUSTOMIZE = 27018;
constexpr int HELP_SEARCH = 27019;
constexpr int TOOLBAR_FIRST = 27680;  // 27680..27683
constexpr int TOOLBAR_COUNT = 4;
constexpr int ABOUT = 57664;
constexpr int EXIT = 57665;
constexpr int HELP_INDEX = 57666;
constexpr int HELP_CONTENTS = 57667;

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

// Every command of the table, in the order the menus list them.
std::span<const CommandDef> command_table();
const CommandDef* find_command(int id);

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
