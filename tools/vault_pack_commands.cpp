// vault put, get, mkdir, mv, cp, rename and rm: packs built and exported by the client under
// the coffer key it holds, and the client's pack and folder requests on the items the title
// paths name.
#include "core/text_ids.h"
#include "tools/vault_commands.h"

#include "client/coffer_key_holder.h"
#include "client/damaged_packs.h"
#include "client/folder_requests.h"
#include "client/local_sources.h"
#include "client/pack_descriptions.h"
#include "client/pack_export.h"
#include "client/pack_order.h"
#include "client/pack_requests.h"
#include "client/progress_model.h"
#include "client/session.h"
#include "codec/pack_file.h"
#include "codec/pack_filelist.h"
#include "codec/pack_header.h"
#include "codec/pack_info.h"
#include "codec/restore_target.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/translation.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "platform/path_component.h"
#include "tools/tool_error.h"
#include "tools/vault_paths.h"
#include "tools/vault_progress.h"
#include "tools/vault_timings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace vault {
namespace {

// The create pack dialog's bound: a pack's files stay below 2 GB.
constexpr uint64_t PACK_SIZE_LIMIT = uint64_t{1} << 31;

using tool::printable;

void print_item_line(const char* verb, const Item& item) {
    std::printf("%s\t%s\t%s\n", verb, printable(item.id).c_str(), printable(title_path(item)).c_str());
}

// The engine takes the file with the request; one a failure left here goes too.
void drop_file(const std::string& file) {
    if (!file.empty() && path_exists(file)) (void)file_delete(file);
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Names on standard error what was left out and why: a refused name as "refused", the
// rest as "left out".
void print_left_out(const std::vector<DataMan::LeftOut>& left_out) {
    for (const DataMan::LeftOut& l : left_out) {
        std::string why = DataMan::left_out_reason_text(l.reason);
        if (l.error) why += " (" + tool::system_reason(l.error) + ")";
        std::fprintf(stderr, "%s: %s: %s\n", l.name_refused() ? "refused" : "left out",
                     printable(l.path).c_str(), why.c_str());
    }
}

// The new item of the folder: there now, not before, with the title.
Item added_item(const Item& folder, const std::set<std::string>& before, const std::string& title) {
    for (const Item& child : children(folder))
        if (!before.count(child.id) && child.title == title) return child;
    return Item{};
}

std::set<std::string> ids_in(const Item& folder) {
    std::set<std::string> ids;
    for (const Item& child : children(folder)) ids.insert(child.id);
    return ids;
}

// One pack of the file or folder tree. 0, 1 after a report, or EXIT_PARTIAL when something
// was left out (the file itself, and nothing put; or entries of the tree), each named.
int put_one(const std::string& given, const Item& folder, const Options& o) {
    const std::string source_path = without_trailing_slash(given);
    if (!path_exists(source_path)) {
        set_last_error(ERR_FILE_NOT_EXIST);
        return report(source_path);
    }
    const std::string title = path_file_name(source_path);
    if (title.empty() || title == "." || title == "..")
        return report_text("put: " + source_path + " has no name to title its pack with");
    DataMan::LocalSource source;
    std::vector<DataMan::LeftOut> left_out;
    const bool taken = DataMan::collect_local_source(source_path, source, left_out);
    print_left_out(left_out);
    // Nothing put: the source itself, or every entry of its tree, was left out and named.
    if (!taken || (!left_out.empty() && DataMan::files_to_pack(source) == 0)) return EXIT_PARTIAL;
    // The walk's count is what the pack holds: nothing of the tree is looked at again.
    if (source.size >= PACK_SIZE_LIMIT) {
        set_last_error(TEXT_PACK_TOO_BIG);
        return report(source_path);
    }
    std::string pack_file;
    const std::set<std::string> before = ids_in(folder);
    int rc = 0;
    {
        PackProgress job(o, Progress::MODE_SENDING, "store writes");
        rc = DataMan::build_pack({source.name, {}, o.compress, {DataMan::PackEntry::of(source)}}, pack_file,
                                 job.callback());
        if (rc == 0) rc = DataMan::new_pack(pack_file, folder.id, {}, job.callback());
        if (rc == 0 && o.timings) timings_mark("catalog update");
    }
    {
        const LastErrorGuard keep;
        drop_file(pack_file);
    }
    if (rc) return report(title);
    if (o.timings) timings_print();
    print_item_line("put", added_item(folder, before, title));
    return left_out.empty() ? 0 : EXIT_PARTIAL;
}

// The local folder of a pack below `top`: DIR and the titles of the folders between them,
// each checked before it becomes a folder name on disk.
// A folder whose title cannot be a folder name on disk (a backup's line folder is titled with
// its local path) is left out with everything below it, and named once.
int local_folder_of(const Item& pack, const Item& top, const std::string& dir, std::string& out,
                    Item& unmappable) {
    out = dir;
    const std::string top_id = top.long_id();
    std::string between = pack.path == "/" ? std::string() : pack.path;
    if (top_id != "/") between = between.substr(top_id.size());
    for (const std::string& id : path_steps(between)) {
        Item folder;
        if (resolve(id, folder)) return EXIT_FAILED;
        if (!path_component_is_valid(folder.title)) {
            unmappable = folder;
            return EXIT_PARTIAL;
        }
        out += "/" + folder.title;
    }
    return EXIT_DONE;
}

// The first file of the pack that already lies in dir, by the names the pack's
// description gives; empty when none. Anything there counts, a link or a folder too. A name
// is looked for where extraction puts it (a "\" there is a folder step); a name extraction
// refuses writes nothing, and neither does its pack.
std::string existing_target(const std::vector<std::string>& names, const std::string& dir) {
    for (const std::string& name : names) {
        if (!stored_name_is_safe(name)) continue;
        const std::string target = dir + "/" + stored_name_normalised(name);
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) return target;
    }
    return {};
}

std::vector<std::string> catalog_file_names(const Item& pack) {
    std::vector<std::string> names;
    for (const xml::node* file : xml_nodes::children(DataMan::pack_info(pack.element), "file"))
        names.push_back(xml_nodes::child_text(file, "name"));
    return names;
}

// The answer to the replace question on the command line: no, unless --overwrite.
int refuse_existing(const std::string& target) {
    std::fprintf(stderr, "note: give --overwrite to replace files that exist\n");
    set_last_error(ERR_ALREADY_EXIST);
    return report(target);
}

// Names on standard error the members an export kept back and why.
void print_members_left_out(const std::vector<PackFile::LeftOutMember>& left_out) {
    for (const PackFile::LeftOutMember& m : left_out)
        std::fprintf(stderr, "left out: %s: %s\n", printable(m.name).c_str(),
                     std::string(tr(m.reason ? m.reason : ERR_BAD_DATA)).c_str());
}

// A pack whose description does not read, or whose file has no whole copy left, is named by
// its id, title and folder: alone it fails the get; in a folder's get it is skipped and the
// other packs go on.
int name_damaged(const Item& pack, bool in_folder, DataMan::PackDamage damage) {
    const std::string message = DataMan::damaged_pack_message(pack, damage);
    const int code =
        damage == DataMan::PackDamage::file ? static_cast<int>(ENGINE_NO_WHOLE_COPY) : ERR_BAD_DATA;
    if (!in_folder) return report_with(code, message);
    std::printf("skipped\t%s\t%s\t%s\n", printable(pack.id).c_str(), printable(title_path(pack)).c_str(),
                printable(message).c_str());
    return EXIT_PARTIAL;
}

// One pack exported into dir as the desktop's Export writes it. 0, 1 after a report, or
// EXIT_PARTIAL when members were left out, or the pack of a folder's get is damaged, each named.
int get_one(const Item& pack, const std::string& dir, Secret& key, const Options& o, bool in_folder = false) {
    if (!o.overwrite) {
        const std::string there = existing_target(catalog_file_names(pack), dir);
        if (!there.empty()) return refuse_existing(there);
    }
    // The pack's own member list decides, whatever the catalog's description said.
    std::string refused;
    const auto nothing_in_the_way = [&](const std::string& pack_file) {
        if (o.timings) timings_mark("catalog update");
        if (o.overwrite) return 0;
        PackInfo info;
        std::vector<std::string> names;
        if (pack_read_info(pack_file, key.str(), info) == 0)
            for (const PackMember& m : info.members) names.push_back(m.name);
        refused = existing_target(names, dir);
        return refused.empty() ? 0 : fail(ERR_ALREADY_EXIST);
    };
    DataMan::ExportedPack exported;
    int rc = 0;
    {
        PackProgress job(o, Progress::MODE_RECEIVING, "store reads");
        rc = DataMan::export_pack(pack.id, dir, job.callback(), exported, nothing_in_the_way);
        if (rc == 0 && o.timings) timings_mark("finish");
    }
    if (!refused.empty()) return refuse_existing(refused);
    if (rc && exported.description_damaged)
        return name_damaged(pack, in_folder, DataMan::PackDamage::description);
    if (rc && exported.file_lost) return name_damaged(pack, in_folder, DataMan::PackDamage::file);
    if (rc) return report(title_path(pack));
    print_members_left_out(exported.left_out);
    if (o.timings) timings_print();
    std::printf("got\t%s\t%s\n", printable(pack.id).c_str(), printable(title_path(pack)).c_str());
    return exported.left_out.empty() ? EXIT_DONE : EXIT_PARTIAL;
}

int held_key(Secret& key) {
    return DataMan::unmask_coffer_key(key) ? report() : 0;
}

int refuse_root(const char* command) {
    return report_text(std::string(command) + ": the root folder cannot be " +
                       (std::string(command) == "rm" ? "deleted" : "moved or renamed"));
}

}  // namespace

int vault_put(const Options& o) {
    if (o.args.empty()) return usage_error("put needs at least one file or folder");
    Item folder;
    if (resolve_folder(o.to.empty() ? "/" : o.to, folder)) return 1;
    // Without the coffer key nothing is walked or built.
    Secret key;
    if (held_key(key)) return 1;
    // A name that cannot be stored refuses its argument; the others still go in.
    int status = EXIT_DONE;
    for (const std::string& source : o.args) {
        const int rc = put_one(source, folder, o);
        if (rc == EXIT_PARTIAL)
            status = EXIT_PARTIAL;
        else if (rc)
            return rc;
    }
    return status;
}

int vault_get(const Options& o) {
    if (o.args.size() != 2 || o.args[1].empty())
        return usage_error("get needs a pack or folder and the local folder to write it into");
    const std::string target = without_trailing_slash(o.args[1]);
    if (path_exists(target) && !dir_exists(target))
        return report_text("get: " + target + " is a file, not a folder to write into");
    Item item;
    if (resolve(o.args[0], item)) return EXIT_FAILED;
    Secret key;
    if (held_key(key)) return EXIT_FAILED;
    if (!item.folder) return get_one(item, target, key, o);
    std::vector<std::pair<Item, std::string>> packs;
    std::vector<Item> left_out;
    for (const Item& pack : tree(item)) {
        if (pack.folder) continue;
        std::string dir;
        Item unmappable;
        const int mapped = local_folder_of(pack, item, target, dir, unmappable);
        if (mapped == EXIT_PARTIAL) {
            bool named = false;
            for (const Item& f : left_out) named = named || f.id == unmappable.id;
            if (!named) left_out.push_back(unmappable);
            continue;
        }
        if (mapped) return EXIT_FAILED;
        packs.emplace_back(pack, dir);
    }
    // Every pack is looked at before the first is written: a refusal leaves DIR as it was.
    if (!o.overwrite)
        for (const auto& [pack, dir] : packs) {
            const std::string there = existing_target(catalog_file_names(pack), dir);
            if (!there.empty()) return refuse_existing(there);
        }
    int status = left_out.empty() ? EXIT_DONE : EXIT_PARTIAL;
    for (const auto& [pack, dir] : packs) {
        const int rc = get_one(pack, dir, key, o, true);
        if (rc == EXIT_PARTIAL)
            status = EXIT_PARTIAL;
        else if (rc)
            return EXIT_FAILED;
    }
    for (const Item& f : left_out)
        std::printf("skipped\t%s\t%s\tits title cannot be a folder name; get it by its id into a folder\n",
                    printable(f.id).c_str(), printable(title_path(f)).c_str());
    return status;
}

int vault_mkdir(const Options& o) {
    if (o.args.size() != 1) return usage_error("mkdir needs one title path");
    const std::string path = without_trailing_slash(o.args[0]);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash + 1 >= path.size())
        return usage_error("mkdir needs a title path such as /Docs/2024");
    const std::string title = path.substr(slash + 1);
    Item parent;
    if (resolve_folder(slash == 0 ? "/" : path.substr(0, slash), parent)) return 1;
    for (const Item& child : children(parent)) {
        if (child.title != title) continue;
        // A second item of the same title could no longer be named by its path.
        set_last_error(ERR_ALREADY_EXIST);
        return report(path);
    }
    std::string new_id;
    if (DataMan::new_directory(title, new_id, parent.long_id())) return report(path);
    Item made;
    if (resolve(new_id, made)) return 1;
    print_item_line("folder", made);
    return 0;
}

int vault_mv(const Options& o) {
    if (o.args.size() != 2) return usage_error("mv needs an item and a destination folder");
    Item item, folder;
    if (resolve(o.args[0], item) || resolve_folder(o.args[1], folder)) return 1;
    if (item.is_root()) return refuse_root("mv");
    int rc;
    if (item.folder)
        rc = DataMan::move_directory(item.id, folder.id);
    else
        rc = select_pack(item) || DataMan::move_pack(folder.id);
    if (rc) return report(o.args[0]);
    Item moved;
    if (resolve(item.id, moved)) return 1;
    print_item_line("moved", moved);
    return 0;
}

int vault_cp(const Options& o) {
    if (o.args.size() != 2) return usage_error("cp needs a pack and a destination folder");
    Item pack, folder;
    if (resolve(o.args[0], pack) || resolve_folder(o.args[1], folder)) return 1;
    if (pack.folder) {
        set_last_error(ENGINE_NO_PACK);
        return report(o.args[0]);
    }
    const std::set<std::string> before = ids_in(folder);
    if (select_pack(pack) || DataMan::copy_pack(folder.id)) return report(o.args[0]);
    print_item_line("copied", added_item(folder, before, pack.title));
    return 0;
}

int vault_rename(const Options& o) {
    if (o.args.size() != 2) return usage_error("rename needs an item and its new title");
    Item item;
    if (resolve(o.args[0], item)) return 1;
    if (item.is_root()) return refuse_root("rename");
    const std::string title = o.args[1];
    const int rc = item.folder ? select_folder(item) || DataMan::rename_directory(title)
                               : select_pack(item) || DataMan::rename_pack(title);
    if (rc) return report(o.args[0]);
    Item renamed;
    if (resolve(item.id, renamed)) return 1;
    print_item_line("renamed", renamed);
    return 0;
}

int vault_rm(const Options& o) {
    if (o.args.size() != 1) return usage_error("rm needs one item");
    Item item;
    if (resolve(o.args[0], item)) return 1;
    if (item.is_root()) return refuse_root("rm");
    const int rc = item.folder ? select_folder(item) || DataMan::delete_directory()
                               : select_pack(item) || DataMan::delete_pack();
    if (rc) return report(o.args[0]);
    std::printf("removed\t%s\t%s\n", printable(item.id).c_str(), printable(o.args[0]).c_str());
    return 0;
}

}  // namespace vault
