// cofferette-tool vault COMMAND ...: the real client and engine driven from a shell, one
// process per command (see vault_help below). This file holds the dispatch, the help and
// the commands that need no pack codec: create, ls and check.
#include "tools/vault_commands.h"

#include "client/admin_requests.h"
#include "client/catalog_search.h"
#include "client/damaged_packs.h"
#include "client/first_store.h"
#include "client/pack_descriptions.h"
#include "client/request.h"
#include "client/session.h"
#include "client/setup_checks.h"
#include "codec/settings.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tools/tool_command.h"
#include "tools/tool_error.h"
#include "tools/vault_frame.h"
#include "tools/vault_paths.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace vault {
namespace {

// Printed as it stands by print_help. Its exit-status table describes what vault_main and the
// commands return, so a change to an option, a command or an exit code means a matching change to
// this text.
const char* const HELP =
    "usage: cofferette-tool vault COMMAND [ARGS...] [OPTIONS]\n"
    "\n"
    "Every command starts the engine on the store, logs in, does one thing, logs out and\n"
    "stops. The password is never taken from the command line: on a terminal it is asked for\n"
    "without echo (create asks twice); a script gives it as the first line of standard input\n"
    "or of --password-file F.\n"
    "\n"
    "Options of every command:\n"
    "  --container DIR       the store's primary container (the \"CofferetteContainer\" folder\n"
    "                        or the folder that holds it); without it the \"PrimaryContainer\"\n"
    "                        setting is used, which create writes for a first store\n"
    "  --login NAME          the user's login name; without it the last login is used\n"
    "  --password-file F     read the password from the first line of F (\"-\": standard input),\n"
    "                        a file that only its owner may read (chmod 600 F)\n"
    "  --timings             put and get print where their time went (to standard error)\n"
    "  --quiet, -q           no progress line: put, get, backup and restore otherwise draw\n"
    "                        one on standard error when it is a terminal (the phase, its\n"
    "                        size, the percentage and the time left), for jobs that the\n"
    "                        transfer rates learned so far expect to take a few seconds\n"
    "  --remove-unavailable  a container that cannot be reached is removed from the store\n"
    "                        (without it the command stops and names the container)\n"
    "  --accept-loss         when the store's newest container is away and only containers\n"
    "                        that missed its changes are left, open the store from them and\n"
    "                        lose those changes; likewise when the newest copy of a store\n"
    "                        file is damaged or missing and only older copies are whole,\n"
    "                        replace it with the newest of those (without it the store\n"
    "                        opens read-only)\n"
    "\n"
    "Commands:\n"
    "  create --container DIR [--container DIR2 [--container DIR3]] --login NAME [--name FULL]\n"
    "                        a new store with one coffer and one user; each DIR gets a\n"
    "                        \"CofferetteContainer\" folder, the first is the primary one\n"
    "                        (no DIR twice or inside another; a password of 6 to 16 letters\n"
    "                        and digits, as the desktop takes)\n"
    "  ls [FOLDER_OR_PACK]   the folders and packs in a folder (the root without argument),\n"
    "                        or the files of a pack: TYPE, ID, SIZE, CREATED, TITLE, tab-separated\n"
    "  find TEXT [--case]    the search of the desktop's search dialog: titles of folders and\n"
    "                        packs, and the folders and files inside packs of several files;\n"
    "                        letter case is ignored unless --case. One line per hit: folder,\n"
    "                        pack, pack-folder or file; ID; title path; the place inside the\n"
    "                        pack (\"-\" for none)\n"
    "  put FILE_OR_FOLDER... [--to FOLDER] [--compress 0|1|2]\n"
    "                        one pack per argument, titled with its name; a folder's tree goes\n"
    "                        into one pack. A name that could not come back as it is (a\n"
    "                        backslash, which would come back as folders; a tab or a line\n"
    "                        break) refuses its argument, named; the others still go in\n"
    "  get PACK_OR_FOLDER DIR [--overwrite]\n"
    "                        extracts a pack into DIR; a folder's packs go into DIR under\n"
    "                        subfolders named by the folders' titles. Files that exist in\n"
    "                        DIR are never replaced without --overwrite. A folder whose title\n"
    "                        is no folder name (a backup's, titled with its local path) is\n"
    "                        skipped and named; get it by its id into a folder of your choice\n"
    "  passwd [--new-password-file F]\n"
    "                        changes the user's password (6 to 16 letters and digits): asked\n"
    "                        twice on a terminal; a script gives it as the first line of F, or\n"
    "                        as the line after the current password on standard input\n"
    "  mkdir FOLDER          a new folder (its parent must exist)\n"
    "  mv ITEM FOLDER        moves a pack or folder into the folder\n"
    "  cp PACK FOLDER        copies a pack into the folder\n"
    "  rename ITEM TITLE     gives a pack or folder a new title\n"
    "  rm ITEM               deletes a pack, or a folder with everything in it\n"
    "  check [--remove-unreferenced]\n"
    "                        runs the consistency check over the store's containers: copies\n"
    "                        read, repaired and unrepairable, and the pack files no catalog\n"
    "                        names (left by killed runs); --remove-unreferenced takes those out\n"
    "                        of the store without deleting them: each container's copy moves\n"
    "                        into its folder Unreferenced at the same place below it (printed:\n"
    "                        \"set aside\", first path, new path; \"mv NEW FIRST\" puts it back),\n"
    "                        only in folders that hold the store's copy (nothing when a catalog\n"
    "                        cannot be read). Fails when a file has no whole copy anywhere,\n"
    "                        when a pack file is named only by an older copy's catalog or that\n"
    "                        of a container that left the store (it is kept), or a newer\n"
    "                        copy's catalog names a pack no container holds\n"
    "  containers [list | add DIR [--reuse] | remove ID | primary ID]\n"
    "                        the containers of the store: ID, primary or copy, files, folder;\n"
    "                        add makes DIR/CofferetteContainer with a copy of every file (one\n"
    "                        that left the store earlier comes back with --reuse, its files\n"
    "                        brought in line; any other folder there is left as it is); a\n"
    "                        container is named by its ID or its folder; remove also takes a\n"
    "                        container that cannot be reached. After primary ID the\n"
    "                        \"PrimaryContainer\" setting names the new one; a later --container\n"
    "                        naming another container makes that one the primary again\n"
    "  defs [list | add NAME LOCAL_FOLDER [--to FOLDER] [--compress 0|1|2] | remove NAME]\n"
    "                        the coffer's backup definitions; add makes one with one line, the\n"
    "                        local folder with its sub folders and every file, backed up into\n"
    "                        FOLDER (default: the folder /NAME, made when missing)\n"
    "  plan NAME             what a backup of the definition would send and delete (local\n"
    "                        paths), sending nothing (\"nothing to do\" for an unchanged tree)\n"
    "  backup NAME           backs the definition's folders up: new and changed files become\n"
    "                        packs, vanished ones are deleted\n"
    "  restore NAME [--replace-newer]\n"
    "                        writes the backed-up files back to the definition's folders; a\n"
    "                        local file newer than its backed-up copy is kept (and named)\n"
    "                        unless --replace-newer is given\n"
    "\n"
    "Compression (--compress N of put and defs add), measured on 22 MB of mixed files\n"
    "(source code, program files, PNG pictures, gzip files, random bytes), one core:\n"
    "  0  stored: nothing compressed, 100% of the size, no time spent\n"
    "  1  PPMd, the default: the smallest (51% of the size; text alone 12%), and the slowest,\n"
    "     about 6 MB/s both to pack and to unpack\n"
    "  2  LZSS: larger (62%; text alone 28%), packs twice as fast as PPMd and unpacks\n"
    "     over 50 times as fast; the choice for large trees that are read back often\n"
    "\n"
    "Addressing: a folder or pack is named by its title path from the root of the coffer,\n"
    "\"/Docs/2024/report\" (\"/\" is the root), or by its id as \"ls\" prints it\n"
    "(\"0000001a-00\"). Titles are compared exactly, letter case included; when two items of\n"
    "a folder share a title, the command names their ids and the id must be used.\n"
    "\n"
    "A store that another program is using (the desktop, another vault command) is waited\n"
    "for a few seconds; then the command says so and stops.\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    refused or failed: \"error N: TEXT\" (N the system's code) or \"error: TEXT\" on\n"
    "       standard error, naming what failed and why; check: a file has no whole copy left,\n"
    "       or --remove-unreferenced could not read a catalog, or a pack file is kept or\n"
    "       missing (above), or a pack's description does not read (the pack is named);\n"
    "       a container that cannot be reached (without\n"
    "       --remove-unavailable); a folder that left the store\n"
    "  2    wrong usage (an unknown option or command, a missing argument, no --login and no\n"
    "       earlier login, no --container and no \"PrimaryContainer\" setting): nothing was done\n"
    "  3    done in part, each item left undone named: a put that refused a name, a get\n"
    "       that skipped a folder or a damaged pack, a backup that skipped entries, a restore\n"
    "       that kept newer local files or skipped a damaged pack\n"
    "  130  interrupted with Ctrl-C: the command stopped at its next safe point\n";

// Returns 0, so asking for help exits successfully without parsing options or opening a session.
int print_help() {
    std::fputs(HELP, stdout);
    return 0;
}

// After setup the desktop remembers its store; so does create, unless the setting names
// another store that is still there. Returns the line that tells how later commands find it.
std::string remember_store(const std::string& primary) {
    std::u16string setting;
    const LastErrorGuard keep;
    // A failed read and an empty value both count as no setting, so create then writes its own
    // primary.
    const bool has =
        settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, setting) == 0 && !setting.empty();
    // The setting is kept only when it names a folder that still exists and differs from the new
    // primary. Example: the setting names /a, which still exists, and the new primary is /b; the
    // setting stays /a and the returned line tells the user to pass --container /b.
    if (has && dir_exists(utf16_to_utf8(setting)) && utf16_to_utf8(setting) != primary)
        return "the \"PrimaryContainer\" setting names another store (" + utf16_to_utf8(setting) +
               "): give --container " + primary + " to reach this one";
    // A non-zero result means the write failed; the store exists anyway, so the line only tells
    // how to reach it.
    if (settings_set_string(StoreHandler::PRIMARY_CONTAINER_SETTING, utf8_to_utf16(primary)))
        return "give --container " + primary +
               " to reach it (the \"PrimaryContainer\" setting could not be written)";
    return "later commands find it through the \"PrimaryContainer\" setting";
}

// Runs its checks in a fixed order: arguments, login, holder name, login name, container count,
// password, then the folders themselves. Each failed check returns with its own message before
// create_first_store builds anything.
int vault_create(const Options& o) {
    if (!o.args.empty()) return usage_error("create takes no arguments besides its options");
    if (o.login.empty()) {
        // The missing-login text is reported first, then the usage line; the exit status comes
        // from usage_error.
        report_with(TEXT_LOGIN_MANDATORY, std::string(tr(TEXT_LOGIN_MANDATORY)));
        return usage_error("create needs --login NAME");
    }
    // Without --name the holder's full name defaults to the login name.
    const std::string name = o.name.empty() ? o.login : o.name;
    // Only TEXT_NAME_MANDATORY is reported in its own words; any other failure of
    // check_holder_name is reported as a name longer than 40 characters.
    if (check_holder_name(name)) {
        if (get_last_error() != TEXT_NAME_MANDATORY)
            return report_text("the name is longer than 40 characters");
        return report_with(TEXT_NAME_MANDATORY, std::string(tr(TEXT_NAME_MANDATORY)));
    }
    if (check_login_name(o.login)) {
        const int code = get_last_error();
        const std::string text(tr(code));
        // Only the illegal-login text gets the login as its subject; other login texts are shown
        // alone.
        return report_with(code, code == TEXT_ILLEGAL_LOGIN ? tool::with_subject(text, o.login) : text);
    }
    // TEXT_MAIN_CONTAINER_MANDATORY is treated as a missing --container option; any other failure
    // of the count becomes the one-to-three-containers usage error.
    if (check_container_count(o.containers)) {
        if (get_last_error() != TEXT_MAIN_CONTAINER_MANDATORY)
            return usage_error("a store is created with one to three containers");
        report_with(TEXT_MAIN_CONTAINER_MANDATORY, std::string(tr(TEXT_MAIN_CONTAINER_MANDATORY)));
        return usage_error("create needs --container DIR");
    }
    FirstStoreSettings s;
    // A non-zero status from reading the password becomes the exit code unchanged.
    if (const int status = read_password(o, s.password, true)) return status;
    if (check_new_password(s.password.view())) {
        const int code = get_last_error();
        return report_with(code, password_rule_message(code));
    }
    std::string base;
    if (use_temp_base(base)) return EXIT_FAILED;
    // The coffer's home folder is placed under the base that use_temp_base returned; if that base
    // cannot be had, the command exits with EXIT_FAILED.
    s.home_dir = base + "/" + FIRST_STORE_COFFER;
    // One folder given twice, or one inside another, would be one copy counted as two.
    std::vector<std::string> containers;
    int refused = -1;
    // On failure, refused indexes o.containers, and the reason's text is filled with the folder at
    // that index.
    if (new_store_containers(o.containers, s.home_dir, containers, refused)) {
        const int reason = get_last_error();
        return report_with(reason, tr_format(reason, o.containers[static_cast<std::size_t>(refused)]));
    }
    // A folder that already holds a container is refused the same way, named through the same
    // index.
    if (check_no_existing_container(o.containers, refused)) {
        const int text = get_last_error();
        return report_with(text, tr_format(text, o.containers[static_cast<std::size_t>(refused)]));
    }
    s.name = name;
    s.login_name = o.login;
    // s.folders receives the folders as given, while containers holds the list that
    // new_store_containers produced; only that list is printed below.
    s.folders = o.containers;
    std::string primary;
    if (create_first_store(s, primary)) return report(o.containers[0]);
    // Notes collected during creation are flushed before the result lines are printed.
    flush_notes();
    std::printf("store created\nprimary container %s\n", tool::printable(primary).c_str());
    // Index 0 is the primary, already printed from create_first_store's result, so the other
    // containers start at 1.
    for (std::size_t i = 1; i < containers.size(); ++i)
        std::printf("container %s\n", tool::printable(containers[i]).c_str());
    std::printf("%s\n", tool::printable(remember_store(primary)).c_str());
    // Remembering the login lets later commands run without --login, as the help's exit-status
    // section describes.
    remember_login(o.login);
    return EXIT_DONE;
}

std::string created_on(const Item& item) {
    return xml_nodes::child_text(item.element, "created_on");
}

// Prints one row in the column order the help gives for ls: type, id, size, created, title. A
// folder shows "-" as its size, and every field goes through printable, so a stored title cannot
// put a tab or a control character into the output.
void print_item(const Item& item) {
    const std::string size = item.folder ? "-" : xml_nodes::child_text(item.element, "size");
    std::printf("%s\t%s\t%s\t%s\t%s\n", item.folder ? "folder" : "pack", tool::printable(item.id).c_str(),
                tool::printable(size).c_str(), tool::printable(created_on(item)).c_str(),
                tool::printable(item.title).c_str());
}

// File rows come from the pack's description and show "-" in the id column, keeping the same five
// columns as item rows.
void print_pack_files(const Item& pack) {
    const xml::node* info = DataMan::pack_info(pack.element);
    for (const xml::node* file : xml_nodes::children(info, "file"))
        std::printf("file\t-\t%s\t%s\t%s\n", tool::printable(xml_nodes::child_text(file, "size")).c_str(),
                    tool::printable(xml_nodes::child_text(file, "datetime")).c_str(),
                    tool::printable(xml_nodes::child_text(file, "name")).c_str());
}

// With no argument, item keeps its default value, which is the root here; children() also lists
// the root from Item{} elsewhere.
int vault_ls(const Options& o) {
    if (o.args.size() > 1) return usage_error("ls takes at most one folder or pack");
    Item item;
    // A non-zero result from resolve is returned as exit 1 with no further message here.
    if (!o.args.empty() && resolve(o.args[0], item)) return 1;
    // A pack whose description does not read has neither a title nor files to list: it is
    // named, beside its row, or instead of its files.
    if (item.damaged) return report_with(ERR_BAD_DATA, DataMan::damaged_pack_message(item));
    if (item.folder) {
        // Damaged children are still listed as rows. They are named on standard error only after
        // all rows and the flushed notes, so standard output holds nothing but rows.
        const std::vector<Item> listed = children(item);
        for (const Item& child : listed) print_item(child);
        flush_notes();
        for (const Item& child : listed)
            if (child.damaged)
                std::fprintf(stderr, "note: %s\n",
                             tool::printable(DataMan::damaged_pack_message(child)).c_str());
    } else {
        print_pack_files(item);
    }
    return 0;
}

// Removed pack files are moved, never deleted: each copy's new place, the place it came
// from, and how to see and undo it.
void print_set_aside(const std::vector<std::string>& moved) {
    // Each moved path has the form CONTAINER/U/REST, where U is the set-aside folder. Removing the
    // "/U" part gives the original path. Example: with aside "/U/", the path /c/U/p/x is found at
    // position 2, so from becomes /c/p/x and the recorded folder becomes /c/U.
    const std::string aside = std::string("/") + UNREFERENCED_FOLDER_NAME + "/";
    // A set, so each container's set-aside folder appears once, in sorted order, in the ls -R
    // hint.
    std::set<std::string> folders;
    for (const std::string& to : moved) {
        const size_t at = to.rfind(aside);
        // A path that does not contain the set-aside folder is neither printed nor counted.
        if (at == std::string::npos) continue;
        const std::string from = to.substr(0, at) + to.substr(at + aside.size() - 1);
        folders.insert(to.substr(0, at + aside.size() - 1));
        std::printf("set aside\t%s\t%s\n", tool::printable(from).c_str(), tool::printable(to).c_str());
    }
    // Without any set-aside line the closing note is left out.
    if (folders.empty()) return;
    std::printf(
        "note: the removed pack files are kept: each was moved out of the store into the folder %s of "
        "its container, at the same place below it. List them with \"ls -R",
        UNREFERENCED_FOLDER_NAME);
    for (const std::string& folder : folders) std::printf(" %s", tool::printable(folder).c_str());
    std::printf(
        "\"; put one back, while no program uses the store, with \"mv SET_ASIDE_PATH FIRST_PATH\" (the "
        "two paths of its \"set aside\" line above) and run check again\n");
}

// Names each pack of the catalog whose description does not read; 1 when there is one.
// Without the coffer key (check runs without one) nothing can be told.
int report_damaged_packs() {
    // Walks the whole catalog tree rather than stopping at the first damaged pack, so every
    // damaged pack gets its own error line.
    int rc = 0;
    for (const Item& item : DataMan::catalog_tree(Item{}))
        if (item.damaged) {
            std::fprintf(stderr, "error %d: %s\n", ERR_BAD_DATA,
                         tool::printable(DataMan::damaged_pack_message(item)).c_str());
            rc = 1;
        }
    return rc;
}

int vault_check(const Options& o) {
    if (!o.args.empty()) return usage_error("check takes no arguments");
    DataMan::StoreCheck check;
    // A failure of the check itself is reported, and nothing below is printed.
    if (DataMan::check_store_consistency("", o.remove_unreferenced, check)) return report();
    flush_notes();
    // The counts go to standard output in tab-separated name/value form; problems found go to
    // standard error below.
    std::printf("copies read\t%d\ncopies repaired\t%d\nunrepairable\t%d\n", check.verified, check.repaired,
                check.unrepairable);
    for (const std::string& name : check.unreferenced)
        std::printf("unreferenced\t%s\n", tool::printable(name).c_str());
    // The removed count is printed only when removal was asked for.
    if (o.remove_unreferenced) std::printf("removed\t%d\n", check.removed);
    print_set_aside(check.set_aside);
    int rc = 0;
    // An unreadable catalog is only a note for a plain check, because nothing is lost. With
    // --remove-unreferenced it is an error, since no pack file could be counted or removed.
    if (!check.unread_catalog.empty()) {
        std::fprintf(stderr,
                     "%s: the catalog %s could not be read, so no pack file counts as unreferenced%s\n",
                     o.remove_unreferenced ? "error" : "note", tool::printable(check.unread_catalog).c_str(),
                     o.remove_unreferenced ? " and none was removed" : "");
        if (o.remove_unreferenced) rc = 1;
    }
    // Each pack file that could not be moved into the set-aside folder in every container gets its
    // own error line and makes the exit 1.
    for (const std::string& name : check.not_removed) {
        std::fprintf(stderr,
                     "error: the unreferenced pack file %s could not be removed (moved into %s) in every "
                     "container; it stays where it was there\n",
                     tool::printable(name).c_str(), UNREFERENCED_FOLDER_NAME);
        rc = 1;
    }
    // A pack file only an older copy or a container that left the store names is kept, and
    // the store is not what that catalog says; a newer copy's pack that no container holds
    // is lost. Both are said, file by file.
    for (const std::string& name : check.kept) {
        std::fprintf(stderr,
                     "error: the pack file %s is named by no catalog of the store, but by the catalog of "
                     "an older copy or of a container that left the store: it is kept\n",
                     tool::printable(name).c_str());
        rc = 1;
    }
    for (const std::string& name : check.missing) {
        std::fprintf(stderr,
                     "error: the pack file %s, named by the catalog of a newer copy, is in no container\n",
                     tool::printable(name).c_str());
        rc = 1;
    }
    // Any unrepairable copy makes the exit 1, even though the counts above already show the
    // number.
    if (check.unrepairable > 0) {
        std::fprintf(stderr,
                     "error: %d file(s) of the store have no whole copy in any container, or copies that "
                     "could not be repaired\n",
                     check.unrepairable);
        rc = 1;
    }
    // Runs last and always, so damaged descriptions are named even when every earlier test passed;
    // any one of them makes the exit 1.
    if (report_damaged_packs()) rc = 1;
    // The closing line appears only while rc is still 0; notes alone do not suppress it.
    if (rc == 0) std::printf("consistency check done\n");
    return rc;
}

// The user's own password. The new one is asked twice on a terminal; a script gives it as
// the first line of --new-password-file F, or as the line after the current password on
// standard input. The client re-encrypts the key file under it.
int vault_passwd(const Options& o) {
    if (!o.args.empty()) return usage_error("passwd takes no arguments besides its options");
    // A copy of the options is used, so read_password asks in the session's login name and reads
    // from --new-password-file, while o stays as given.
    Options asking = o;
    asking.login = session_login();
    asking.password_file = o.new_password_file;
    Secret fresh;
    if (const int status = read_password(asking, fresh, true)) return status;
    // The new password must meet the same rule as at create; the rule's message is reported with
    // its code.
    if (check_new_password(fresh.view())) {
        const int code = get_last_error();
        return report_with(code, password_rule_message(code));
    }
    // The current password comes from the open session rather than being asked for again.
    if (DataMan::modify_user_password(session_password(), fresh)) return report(session_login());
    flush_notes();
    std::printf("password changed\n");
    return EXIT_DONE;
}

// One line per hit: what was found, the pack's or folder's id, its title path, and for a
// hit inside a pack the folder or file there ("-" for none).
int vault_find(const Options& o) {
    // An empty search text is a usage error, not a search that matches everything.
    if (o.args.size() != 1 || o.args[0].empty()) return usage_error("find needs one text to search for");
    std::vector<DataMan::SearchHit> hits;
    if (DataMan::search_catalog(o.args[0], o.match_case, hits)) return report(o.args[0]);
    for (const DataMan::SearchHit& h : hits) {
        // The kind is chosen in this order: the folder flag wins, then a file name, then a path
        // inside the pack, else the pack itself. Example: file_path "a/b" with an empty file_name
        // gives pack-folder.
        const char* kind = h.folder               ? "folder"
                           : !h.file_name.empty() ? "file"
                           : !h.file_path.empty() ? "pack-folder"
                                                  : "pack";
        // A folder hit is named by pack_dir_id; every other kind is named by the pack's id.
        const std::string id = h.folder ? h.pack_dir_id : h.pack_id;
        std::string inside = h.file_path;
        // Example: file_path "a" and file_name "x.txt" give "a/x.txt"; a file at the pack's top
        // level gives just "x.txt".
        if (!h.file_name.empty()) inside += (inside.empty() ? "" : "/") + h.file_name;
        std::printf("%s\t%s\t%s\t%s\n", kind, tool::printable(id).c_str(),
                    tool::printable(h.title_path).c_str(),
                    inside.empty() ? "-" : tool::printable(inside).c_str());
    }
    // No hits still exits with EXIT_DONE. The no-results text goes to standard error, so standard
    // output stays empty.
    if (hits.empty()) {
        flush_notes();
        std::fprintf(stderr, "%s\n", std::string(tr(TEXT_SEARCH_NO_RESULTS)).c_str());
    }
    return EXIT_DONE;
}

// One row of the dispatch table: the word matched against the parsed command, its handler, whether
// vault_main opens a session first, and whether that session must open with the coffer key.
struct Command {
    const char* name;
    int (*run)(const Options&);
    bool session;           // runs logged in
    bool needs_key = true;  // works on packs' titles or contents
};

// Only create runs without a session. check and containers open their session without the key,
// because they work on containers and store files rather than on pack titles or contents.
const Command COMMANDS[] = {
    {"create", &vault_create, false},
    {"ls", &vault_ls, true},
    {"find", &vault_find, true},
    {"passwd", &vault_passwd, true},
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
    // "help" as the first word, or --help or -h anywhere, is checked before option parsing, so the
    // help prints even when other words are invalid.
    if (!words.empty() && words[0] == "help") return print_help();
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") return print_help();
    Options options;
    // A parse failure exits with EXIT_USAGE before any command is looked up.
    if (parse_options(words, options)) return EXIT_USAGE;
    const Command* command = nullptr;
    // A full scan with no early exit; the names in COMMANDS are distinct, so at most one row
    // matches.
    for (const Command& c : COMMANDS)
        if (options.command == c.name) command = &c;
    if (!command)
        return usage_error(options.command.empty() ? std::string("no command given")
                                                   : "unknown command " + options.command);
    // Signal watching and message collection start only after the command is known, just before
    // any work.
    watch_signals();
    collect_messages();
    int rc;
    if (!command->session) {
        rc = command->run(options);
    } else {
        Session session;
        // Any result other than EXIT_DONE from opening the session becomes the exit status, and
        // the command does not run. The session ends with this block, before the notes are flushed
        // below.
        rc = session.open(options, command->needs_key);
        if (rc == EXIT_DONE) rc = command->run(options);  // 0, 1, 2, or EXIT_PARTIAL
    }
    // Logout and stop may still have told something.
    flush_notes();
    // An interrupted run that still finished, or that ended in a usage error, keeps its own code;
    // any other result becomes EXIT_INTERRUPTED, with a line on standard error.
    if (interrupted() && rc != EXIT_DONE && rc != EXIT_USAGE) {
        std::fprintf(stderr, "interrupted\n");
        return EXIT_INTERRUPTED;
    }
    return rc;
}

// Registered under the group "vault" with an empty subcommand name; vault_main itself chooses the
// command from the words it receives.
const tool::ToolCommand vault_command("vault", "", "COMMAND [ARGS...] (see --help)", &vault_main);

}  // namespace
}  // namespace vault
