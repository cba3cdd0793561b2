// cofferette-tool vault COMMAND ...: the real client and engine driven from a shell, one
// process per command (see vault_help below). This file holds the dispatch, the help and
// the commands that need no pack codec: create, ls and check.
#include "tools/vault_commands.h"

#include "client/admin_requests.h"
#include "client/first_store.h"
#include "client/request.h"
#include "client/setup_checks.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "tools/tool_command.h"
#include "tools/tool_error.h"
#include "tools/vault_frame.h"
#include "tools/vault_paths.h"

#include <cstdio>
#include <cstring>

namespace vault {
namespace {

const char* const HELP =
    "usage: cofferette-tool vault COMMAND [ARGS...] [OPTIONS]\n"
    "\n"
    "Every command starts the engine on the store, logs in, does one thing, logs out and\n"
    "stops. The password is read from standard input (first line) or from --password-file F;\n"
    "it is never taken from the command line.\n"
    "\n"
    "Options of every command:\n"
    "  --container DIR       the store's primary container (the \"CofferetteContainer\" folder\n"
    "                        or the folder that holds it); without it the \"PrimaryContainer\"\n"
    "                        setting is used\n"
    "  --login NAME          the user's login name\n"
    "  --password-file F     read the password from the first line of F (\"-\": standard input)\n"
    "  --timings             put and get print where their time went (to standard error)\n"
    "  --remove-unavailable  a container that cannot be reached is removed from the store\n"
    "                        (without it the command stops and names the container)\n"
    "\n"
    "Commands:\n"
    "  create --container DIR [--container DIR2 [--container DIR3]] --login NAME [--name FULL]\n"
    "                        a new store with one coffer and one user; each DIR gets a\n"
    "                        \"CofferetteContainer\" folder, the first is the primary one\n"
    "                        (no DIR twice or inside another; a password of 6 to 16 characters)\n"
    "  ls [FOLDER_OR_PACK]   the folders and packs in a folder (the root without argument),\n"
    "                        or the files of a pack: TYPE, ID, SIZE, CREATED, TITLE, tab-separated\n"
    "  put FILE_OR_FOLDER... [--to FOLDER] [--compress 0|1|2]\n"
    "                        one pack per argument, titled with its name; a folder's tree goes\n"
    "                        into one pack (0 stored, 1 PPMd (default), 2 LZSS); a name\n"
    "                        holding a backslash is refused (it would come back as folders)\n"
    "  get PACK_OR_FOLDER DIR [--overwrite]\n"
    "                        extracts a pack into DIR; a folder's packs go into DIR under\n"
    "                        subfolders named by the folders' titles. Files that exist in\n"
    "                        DIR are never replaced without --overwrite\n"
    "  mkdir FOLDER          a new folder (its parent must exist)\n"
    "  mv ITEM FOLDER        moves a pack or folder into the folder\n"
    "  cp PACK FOLDER        copies a pack into the folder\n"
    "  rename ITEM TITLE     gives a pack or folder a new title\n"
    "  rm ITEM               deletes a pack, or a folder with everything in it\n"
    "  check [--remove-unreferenced]\n"
    "                        runs the consistency check over the store's containers: copies\n"
    "                        read, repaired and unrepairable, and the pack files no catalog\n"
    "                        names (left by killed runs); --remove-unreferenced deletes those\n"
    "                        (nothing when a catalog cannot be read). Fails when a file has no\n"
    "                        whole copy anywhere\n"
    "  containers [list | add DIR | remove ID | primary ID]\n"
    "                        the containers of the store: ID, primary or copy, files, folder;\n"
    "                        add makes DIR/CofferetteContainer with a copy of every file; a\n"
    "                        container is named by its ID or its folder; remove also takes a\n"
    "                        container that cannot be reached. After primary ID the\n"
    "                        \"PrimaryContainer\" setting names the new one; a later --container\n"
    "                        naming another container makes that one the primary again\n"
    "  defs [list | add NAME LOCAL_FOLDER [--to FOLDER] [--compress 0|1|2] | remove NAME]\n"
    "                        the coffer's backup definitions; add makes one with one line, the\n"
    "                        local folder with its sub folders and every file, backed up into\n"
    "                        FOLDER (default: the folder /NAME, made when missing)\n"
    "  plan NAME             what a backup of the definition would send and delete, sending\n"
    "                        nothing (\"nothing to do\" for an unchanged tree)\n"
    "  backup NAME           backs the definition's folders up: new and changed files become\n"
    "                        packs, vanished ones are deleted\n"
    "  restore NAME [--replace-newer]\n"
    "                        writes the backed-up files back to the definition's folders; a\n"
    "                        local file newer than its backed-up copy is kept (and named)\n"
    "                        unless --replace-newer is given\n"
    "\n"
    "Addressing: a folder or pack is named by its title path from the root of the coffer,\n"
    "\"/Docs/2024/report\" (\"/\" is the root), or by its id as \"ls\" prints it\n"
    "(\"0000001a-00\"). Titles are compared exactly, letter case included; when two items of\n"
    "a folder share a title, the command names their ids and the id must be used.\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (\"error N: TEXT\" on standard error, N the\n"
    "system's code), 2 wrong usage, 3 done in part (a put that refused a name, a backup\n"
    "that skipped entries, a restore that kept newer local files; each one is named).\n";

int print_help() {
    std::fputs(HELP, stdout);
    return 0;
}

int vault_create(const Options& o) {
    if (!o.args.empty()) return report_text("create takes no arguments besides its options");
    const std::string name = o.name.empty() ? o.login : o.name;
    if (check_holder_name(name)) {
        if (get_last_error() != TEXT_NAME_MANDATORY)
            return report_text("the name is longer than 40 characters");
        return report_with(TEXT_NAME_MANDATORY, std::string(tr(TEXT_NAME_MANDATORY)));
    }
    if (check_login_name(o.login)) {
        const int code = get_last_error();
        const std::string text(tr(code));
        return report_with(code, code == TEXT_ILLEGAL_LOGIN ? tool::with_subject(text, o.login) : text);
    }
    if (check_container_count(o.containers)) {
        if (get_last_error() != TEXT_MAIN_CONTAINER_MANDATORY)
            return report_text("a store is created with one to three containers");
        return report_with(TEXT_MAIN_CONTAINER_MANDATORY, std::string(tr(TEXT_MAIN_CONTAINER_MANDATORY)));
    }
    FirstStoreSettings s;
    if (!read_password(o, s.password)) return 1;
    if (check_new_password(s.password.view())) {
        const int code = get_last_error();
        return report_with(code, password_length_message(code));
    }
    std::string base;
    if (get_system_temp_dir(base) || set_temp_dir(base)) return report(base);
    s.home_dir = base + "/" + FIRST_STORE_COFFER;
    // One folder given twice, or one inside another, would be one copy counted as two.
    std::vector<std::string> containers;
    int refused = -1;
    if (new_store_containers(o.containers, s.home_dir, containers, refused))
        return report_with(TEXT_FOLDER_UNUSABLE,
                           tr_format(TEXT_FOLDER_UNUSABLE, o.containers[static_cast<std::size_t>(refused)]));
    if (check_no_existing_container(o.containers, refused)) {
        const int text = get_last_error();
        return report_with(text, tr_format(text, o.containers[static_cast<std::size_t>(refused)]));
    }
    s.name = name;
    s.login_name = o.login;
    s.folders = o.containers;
    std::string primary;
    if (create_first_store(s, primary)) return report(o.containers[0]);
    flush_notes();
    std::printf("store created\nprimary container %s\n", tool::printable(primary).c_str());
    for (std::size_t i = 1; i < containers.size(); ++i)
        std::printf("container %s\n", tool::printable(containers[i]).c_str());
    return 0;
}

std::string created_on(const Item& item) {
    return xml_nodes::child_text(item.element, "created_on");
}

void print_item(const Item& item) {
    const std::string size = item.folder ? "-" : xml_nodes::child_text(item.element, "size");
    std::printf("%s\t%s\t%s\t%s\t%s\n", item.folder ? "folder" : "pack", tool::printable(item.id).c_str(),
                tool::printable(size).c_str(), tool::printable(created_on(item)).c_str(),
                tool::printable(item.title).c_str());
}

void print_pack_files(const Item& pack) {
    const xml::node* info = xml_nodes::child(pack.element, "pack_info");
    for (const xml::node* file : xml_nodes::children(info, "file"))
        std::printf("file\t-\t%s\t%s\t%s\n", tool::printable(xml_nodes::child_text(file, "size")).c_str(),
                    tool::printable(xml_nodes::child_text(file, "datetime")).c_str(),
                    tool::printable(xml_nodes::child_text(file, "name")).c_str());
}

int vault_ls(const Options& o) {
    if (o.args.size() > 1) return report_text("ls takes at most one folder or pack");
    Item item;
    if (!o.args.empty() && resolve(o.args[0], item)) return 1;
    if (item.folder)
        for (const Item& child : children(item)) print_item(child);
    else
        print_pack_files(item);
    return 0;
}

int vault_check(const Options& o) {
    if (!o.args.empty()) return report_text("check takes no arguments");
    DataMan::StoreCheck check;
    if (DataMan::check_store_consistency("", o.remove_unreferenced, check)) return report();
    flush_notes();
    std::printf("copies read\t%d\ncopies repaired\t%d\nunrepairable\t%d\n", check.verified, check.repaired,
                check.unrepairable);
    for (const std::string& name : check.unreferenced)
        std::printf("unreferenced\t%s\n", tool::printable(name).c_str());
    if (o.remove_unreferenced) std::printf("removed\t%d\n", check.removed);
    int rc = 0;
    if (!check.unread_catalog.empty()) {
        std::fprintf(stderr,
                     "%s: the catalog %s could not be read, so no pack file counts as unreferenced%s\n",
                     o.remove_unreferenced ? "error" : "note", tool::printable(check.unread_catalog).c_str(),
                     o.remove_unreferenced ? " and none was removed" : "");
        if (o.remove_unreferenced) rc = 1;
    }
    for (const std::string& name : check.not_removed) {
        std::fprintf(stderr, "error: the unreferenced pack file %s could not be removed\n",
                     tool::printable(name).c_str());
        rc = 1;
    }
    if (check.unrepairable > 0) {
        std::fprintf(stderr,
                     "error: %d file(s) of the store have no whole copy in any container, or copies that "
                     "could not be repaired\n",
                     check.unrepairable);
        rc = 1;
    }
    if (rc == 0) std::printf("consistency check done\n");
    return rc;
}

struct Command {
    const char* name;
    int (*run)(const Options&);
    bool session;           // runs logged in
    bool needs_key = true;  // works on packs' titles or contents
};

const Command COMMANDS[] = {
    {"create", &vault_create, false},
    {"ls", &vault_ls, true},
    {"check", &vault_check, true, false},
    {"put", &vault_put, true},
    {"get", &vault_get, true},
    {"mkdir", &vault_mkdir, true},
    {"mv", &vault_mv, true},
    {"cp", &vault_cp, true},
    {"rename", &vault_rename, true},
    {"rm", &vault_rm, true},
    {"containers", &vault_containers, true, false},
    {"defs", &vault_defs, true},
    {"plan", &vault_plan, true},
    {"backup", &vault_backup, true},
    {"restore", &vault_restore, true},
};

int vault_main(const std::vector<std::string>& words) {
    if (!words.empty() && words[0] == "help") return print_help();
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") return print_help();
    Options options;
    if (parse_options(words, options)) return 2;
    const Command* command = nullptr;
    for (const Command& c : COMMANDS)
        if (options.command == c.name) command = &c;
    if (!command) {
        std::fprintf(stderr, "cofferette-tool vault: unknown command %s (see --help)\n",
                     tool::printable(options.command).c_str());
        return 2;
    }
    collect_messages();
    if (!command->session) return command->run(options);
    int rc;
    {
        Session session;
        rc = session.open(options, command->needs_key);
        if (rc == 0) rc = command->run(options);  // 0, 1, or EXIT_PARTIAL
    }
    // Logout and stop may still have told something.
    flush_notes();
    return rc;
}

const tool::ToolCommand vault_command("vault", "", "COMMAND [ARGS...] (see --help)", &vault_main);

}  // namespace
}  // namespace vault
