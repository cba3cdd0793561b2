// The definition dialog's folder map: other definitions' destinations taken out with all
// below them, and title paths resolved title by title against the map.
#include "client/backup_folder_map.h"
#include "client/backup_definitions.h"
#include "core/xml_nodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Folder {
    const char* id;
    const char* path;
    const char* title;
};

// Root: Home (a), Work (b); Home/Photos (c); Work/Home (d); Home/Photos/2024 (e); and a
// second Home below the root (f) to show that the first match in catalog order wins.
const Folder kFolders[] = {
    {"aaaaaaaa-00", "/", "Home"},
    {"bbbbbbbb-00", "/", "Work"},
    {"cccccccc-00", "/aaaaaaaa-00", "Photos"},
    {"dddddddd-00", "/bbbbbbbb-00", "Home"},
    {"eeeeeeee-00", "/aaaaaaaa-00/cccccccc-00", "2024"},
    {"ffffffff-00", "/", "Home"},
    {"gggggggg-00", "/", "a]x"},
};

DataMan::FolderMap make_map() {
    DataMan::FolderMap map;
    for (const Folder& f : kFolders) {
        const std::string path = f.path;
        map.push_back({f.id, path, (path == "/" ? "/" : path + "/") + f.id, f.title});
    }
    return map;
}

std::set<std::string> ids(const DataMan::FolderMap& map) {
    std::set<std::string> out;
    for (const DataMan::FolderMapNode& n : map) out.insert(n.id);
    return out;
}

void add_definition(xml& defs, const std::string& name, const std::string& destination) {
    xml::node* b = xml_nodes::add(defs, defs.root(), "backup");
    ASSERT_EQ(xml_nodes::set_child_text(defs, b, "name", name), 0);
    if (!destination.empty()) {
        ASSERT_EQ(xml_nodes::set_child_text(defs, b, "destination_id", destination), 0);
    }
}

TEST(BackupFolderMap, TitlePathsResolveTitleByTitle) {
    const DataMan::FolderMap map = make_map();
    struct Case {
        const char* text;
        const char* id;  // empty: no folder
    } cases[] = {
        {"alice/Home", "aaaaaaaa-00"},
        {"alice/Home/Photos/2024", "eeeeeeee-00"},
        {"alice/Work/Home", "dddddddd-00"},
        {"alice/a]x", "gggggggg-00"},
        {"alice/", ""},                  // the root alone
        {"alice", ""},                   // no title at all
        {"bob/Home", ""},                // another login
        {"alice/home", ""},              // titles compare exactly
        {"alice/Photos", ""},            // not at the top
        {"alice/Home/Photos/", ""},      // an empty last title
        {"alice//Home", ""},             // an empty title on the way
        {"alice/Home/2024", ""},         // a step left out
        {"alice/Work/Home/Photos", ""},  // the second Home holds no Photos
        {"alice/Home/Photos[name=x]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DataMan::resolve_title_path(map, "alice", c.text), c.id) << c.text;
}

TEST(BackupFolderMap, OtherDefinitionsTakeTheirDestinationAndAllBelowIt) {
    xml defs;
    ASSERT_EQ(defs.create(nullptr, "backups"), 0);
    add_definition(defs, "photos", "cccccccc-00");
    add_definition(defs, "mine", "bbbbbbbb-00");
    add_definition(defs, "unset", "");  // takes nothing
    add_definition(defs, "a]x", "ffffffff-00");
    BackupDefinitions typed;
    ASSERT_EQ(typed.assign(defs), 0);

    DataMan::FolderMap map = make_map();
    DataMan::remove_taken_destinations(map, typed.other_destinations("mine"));
    // Photos and 2024 below it, and the Home that "a]x" uses; Work (own) stays.
    EXPECT_EQ(ids(map), (std::set<std::string>{"aaaaaaaa-00", "bbbbbbbb-00", "dddddddd-00", "gggggggg-00"}));
    EXPECT_EQ(DataMan::resolve_title_path(map, "alice", "alice/Home/Photos"), "");

    // Names compare exactly: "a]x" is not "a", so for a definition named "a" every other
    // destination is taken, Work with Work/Home below it included.
    DataMan::FolderMap again = make_map();
    DataMan::remove_taken_destinations(again, typed.other_destinations("a"));
    EXPECT_EQ(ids(again), (std::set<std::string>{"aaaaaaaa-00", "gggggggg-00"}));
    DataMan::FolderMap own = make_map();
    DataMan::remove_taken_destinations(own, typed.other_destinations("a]x"));
    EXPECT_TRUE(ids(own).count("ffffffff-00"));
    EXPECT_FALSE(ids(own).count("bbbbbbbb-00"));
}

}  // namespace
