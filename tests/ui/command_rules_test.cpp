// The pure rules of the main window: the command rules, the drop rules of the folder tree
// and the pack list, and the names a viewed pack's member may have.
#include "core/error_codes.h"
#include "core/last_error.h"
#include "ui/frame/frame_commands.h"
#include "ui/shell/command_table.h"
#include "ui/shell/drop_rules.h"
#include "ui/shell/work_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A long id is a path of folder ids such as "/a-00/b-00", and the match is by whole component. So
// "a-0" is not found even though it is a prefix of "a-00", and "a-00" is not found inside "xa-00".
// The root "/" contains nothing, and an empty id is found nowhere.
TEST(CommandRules, LongIdContainsComparesWholeComponents) {
    EXPECT_TRUE(long_id_contains("/a-00/b-00", "a-00"));
    EXPECT_TRUE(long_id_contains("/a-00/b-00", "b-00"));
    EXPECT_FALSE(long_id_contains("/a-00/b-00", "a-0"));
    EXPECT_FALSE(long_id_contains("/xa-00/b-00", "a-00"));
    EXPECT_FALSE(long_id_contains("/", "a-00"));
    EXPECT_FALSE(long_id_contains("/a-00", ""));
}

// Each id must appear in the table only once. A key, where a command has one, may belong to only
// one command. The count fixes the table at 33 rows, so an added or dropped command fails here as
// well.
TEST(CommandRules, EveryCommandHasOneEntryAndTheKeysAreDistinct) {
    std::set<int> ids;
    std::set<std::string> keys;
    for (const FrameCommand& row : frame_commands()) {
        const CommandDef& d = row.def;
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
        // A command without a shortcut has a null key and is not counted among the keys.
        if (d.key) {
            EXPECT_TRUE(keys.insert(d.key).second) << d.key;
        }
    }
    EXPECT_EQ(ids.size(), 33u);
}

// Each row pairs a command with a context and the enabled state it must have there. In the tree, a
// writable non-root folder may be deleted but not exported, because there is no open pack. Editing
// switches off delete and copy but leaves export on. Without a handler, export is off. Settings is
// on even in a default-built context.
TEST(CommandRules, TheRulesByContext) {
    CommandContext tree_folder;
    tree_folder.focus = FocusSide::TREE;
    tree_folder.cur_dir_is_root = false;
    tree_folder.may_write_folder = true;
    CommandContext list_pack;
    list_pack.focus = FocusSide::LIST;
    list_pack.cur_pack_open = true;
    list_pack.may_write_cur_pack = true;
    list_pack.may_write_folder = true;
    CommandContext editing = list_pack;
    editing.editing = true;
    CommandContext no_handler = list_pack;
    no_handler.has_handler = false;
    struct Row {
        int id;
        // A reference is enough here: all the contexts outlive the rows array.
        const CommandContext& c;
        bool enabled;
    };
    const Row rows[] = {
        {cmd::DELETE, tree_folder, true},      {cmd::EXPORT, tree_folder, false},
        {cmd::DELETE, list_pack, true},        {cmd::EXPORT, list_pack, true},
        {cmd::DELETE, editing, false},         {cmd::COPY, editing, false},
        {cmd::EXPORT, editing, true},          {cmd::EXPORT, no_handler, false},
        {cmd::NEW_DIRECTORY, list_pack, true}, {cmd::SETTINGS, CommandContext{}, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(command_state(find_frame_command(r.id)->def, r.c).enabled, r.enabled) << r.id;

    // The checked mark of a scheme command follows the context's scheme number. With 1, the silver
    // entry is checked and the blue one is not.
    CommandContext scheme;
    scheme.scheme = 1;
    EXPECT_TRUE(command_state(find_frame_command(cmd::SCHEME_LUNA_SILVER)->def, scheme).checked);
    EXPECT_FALSE(command_state(find_frame_command(cmd::SCHEME_LUNA_BLUE)->def, scheme).checked);
}

// Here the clipboard holds the program's own cut folder, "f1-00". Paste is refused into that
// folder and into anything below it. It is allowed at the root, into a sibling, and into
// "/f1-001", whose component merely begins with the cut id.
TEST(CommandRules, PasteOfAFolderNeverIntoItsOwnSubtree) {
    CommandContext c;
    c.exchange = true;
    c.may_write_folder = true;
    c.clipboard = {false, true};
    c.cut_folder_id = "f1-00";
    struct Row {
        const char* long_id;
        bool enabled;
    };
    for (Row r : {Row{"/", true}, Row{"/f1-00", false}, Row{"/f1-00/f2-00", false}, Row{"/f2-00", true},
                  Row{"/f1-001", true}}) {
        c.cur_dir_long_id = r.long_id;
        EXPECT_EQ(command_state(find_frame_command(cmd::PASTE)->def, c).enabled, r.enabled) << r.long_id;
    }
    // These three checks build on each other. Without a cut folder id, our own clipboard has
    // nothing to paste. A pack on the clipboard enables paste again, and a folder that may not be
    // written switches it off once more.
    c.cur_dir_long_id = "/";
    c.cut_folder_id.clear();
    EXPECT_FALSE(command_state(find_frame_command(cmd::PASTE)->def, c).enabled)
        << "ours without a cut folder";
    c.clipboard = {true, true};
    EXPECT_TRUE(command_state(find_frame_command(cmd::PASTE)->def, c).enabled) << "a pack";
    c.may_write_folder = false;
    EXPECT_FALSE(command_state(find_frame_command(cmd::PASTE)->def, c).enabled) << "read-only folder";
}

TEST(DropRules, TheTreeOffersAndDecides) {
    // Builds a query for dragging folder d-00, whose parent is p-00, onto a tree item with the
    // given id and long id.
    auto folder = [](const char* target, const char* long_id) {
        TreeDropQuery q;
        q.payload = DropPayload::FOLDER;
        q.on_item = true;
        q.target_id = target;
        q.target_long_id = long_id;
        q.dragged_folder_id = "d-00";
        q.dragged_parent_id = "p-00";
        return q;
    };
    // A folder cannot go into itself or its subtree, and a drop onto its current parent would
    // change nothing. Another folder and the root, whose id is empty, accept a move.
    EXPECT_EQ(tree_drag_effect(folder("d-00", "/p-00/d-00")), DropEffect::NONE) << "itself";
    EXPECT_EQ(tree_drag_effect(folder("c-00", "/p-00/d-00/c-00")), DropEffect::NONE) << "its subtree";
    EXPECT_EQ(tree_drag_effect(folder("p-00", "/p-00")), DropEffect::NONE) << "its parent";
    EXPECT_EQ(tree_drag_effect(folder("o-00", "/o-00")), DropEffect::MOVE);
    EXPECT_EQ(tree_drag_effect(folder("", "/")), DropEffect::MOVE) << "the root";
    TreeDropQuery off = folder("o-00", "/o-00");
    off.on_item = false;
    // Hovering off any item offers nothing.
    EXPECT_EQ(tree_drag_effect(off), DropEffect::NONE);
    // The refusal is decided before the write right. A drop onto the parent is REFUSE even without
    // the right, so no "no right" message appears for a drop that was never possible.
    EXPECT_EQ(tree_drop_outcome(folder("o-00", "/o-00"), false), DropOutcome::NO_RIGHT);
    EXPECT_EQ(tree_drop_outcome(folder("o-00", "/o-00"), true), DropOutcome::MOVE_FOLDER);
    EXPECT_EQ(tree_drop_outcome(folder("p-00", "/p-00"), false), DropOutcome::REFUSE)
        << "no effect, no message";

    // A pack from current folder p-00 is moved by default and copied with Ctrl. Even a copy onto
    // p-00, the folder it is already in, is refused.
    TreeDropQuery pack;
    pack.payload = DropPayload::PACK;
    pack.on_item = true;
    pack.target_id = "o-00";
    pack.target_long_id = "/o-00";
    pack.current_folder_id = "p-00";
    EXPECT_EQ(tree_drop_outcome(pack, true), DropOutcome::MOVE_PACK);
    pack.ctrl = true;
    EXPECT_EQ(tree_drag_effect(pack), DropEffect::COPY);
    EXPECT_EQ(tree_drop_outcome(pack, true), DropOutcome::COPY_PACK);
    pack.target_id = "p-00";
    EXPECT_EQ(tree_drop_outcome(pack, true), DropOutcome::REFUSE) << "onto the folder it is in";

    // Files from outside are copied by default and moved with Shift. Dropping them needs the write
    // right.
    TreeDropQuery files;
    files.payload = DropPayload::FILES;
    files.on_item = true;
    EXPECT_EQ(tree_drag_effect(files), DropEffect::COPY);
    files.shift = true;
    EXPECT_EQ(tree_drag_effect(files), DropEffect::MOVE);
    EXPECT_EQ(tree_drop_outcome(files, true), DropOutcome::DROP_FILES);
    EXPECT_EQ(tree_drop_outcome(files, false), DropOutcome::NO_RIGHT);
}

// The second argument says whether the folder may be written, and the third turns copy into move.
// Packs and folders are never taken by the list, even into a writable folder.
TEST(DropRules, TheListTakesOnlyFilesIntoAWritableFolder) {
    EXPECT_EQ(list_drag_effect(DropPayload::FILES, true, false), DropEffect::COPY);
    EXPECT_EQ(list_drag_effect(DropPayload::FILES, true, true), DropEffect::MOVE);
    EXPECT_EQ(list_drag_effect(DropPayload::FILES, false, false), DropEffect::NONE);
    EXPECT_EQ(list_drag_effect(DropPayload::PACK, true, false), DropEffect::NONE);
    EXPECT_EQ(list_drag_effect(DropPayload::FOLDER, true, false), DropEffect::NONE);
}

// Backslashes count as separators, and a leading dash or shell characters stay literally in the
// joined path. Refused names are: those that climb out with "..", absolute ones with either slash,
// empty ones, ones with an empty component, and ones with a newline or a NUL.
TEST(WorkFolderNames, AMemberNeverLeavesTheFolder) {
    struct Row {
        std::string member;
        const char* joined;  // null: refused
    };
    // The NUL case is built with an explicit length of 5 so the string keeps the byte and the
    // characters after it.
    const Row rows[] = {
        {"a.txt", "/w/a.txt"},
        {"sub/a.txt", "/w/sub/a.txt"},
        {"sub\\a.txt", "/w/sub/a.txt"},
        {"-rf.txt", "/w/-rf.txt"},
        {"$(touch x).txt", "/w/$(touch x).txt"},
        {"../a.txt", nullptr},
        {"sub/../../a.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"\\a.txt", nullptr},
        {"", nullptr},
        {"a//b", nullptr},
        {"new\nline.txt", nullptr},
        {std::string("nul\0x", 5), nullptr},
    };
    for (const Row& r : rows) {
        std::string out;
        int rc = member_path_in("/w", r.member, out);
        if (r.joined) {
            EXPECT_EQ(rc, 0) << r.member;
            EXPECT_EQ(out, r.joined);
        } else {
            EXPECT_EQ(rc, 1) << r.member;
            EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
            EXPECT_TRUE(out.empty());
        }
    }
}

}  // namespace
