/*
 * Turns a PackOrder into the "filelist" document and has PackFile build a pack from it: into a
 * given target, into memory, or into a new temporary file under the coffer key. Every path goes
 * through write_filelist_owned_by. The owner is passed separately so that build_pack can fill in
 * the current coffer's id without changing the order.
 */
#include "client/pack_order.h"

#include "client/coffer_key_holder.h"
#include "client/session.h"
#include "codec/pack_file.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"

namespace DataMan {
namespace {

// Marks the entry as a folder and lists each walked file under "files" with its path and size. The
// count is the walk's number of files; dirsize is the walk's own total and is not summed here.
int write_walked_folder(xml& filelist, xml::node* entry, const LocalSource& source) {
    xml::node* files = xml_nodes::add(filelist, entry, "files");
    if (!files || xml_nodes::set_attribute(filelist, entry, "dir", "yes")) return 1;
    xml::node* last = nullptr;  // appended after directly: a walk to the end per file is quadratic
    for (const SourceFile& f : source.files) {
        // The first file starts the list, and each later one goes after the previous one, which
        // keeps the walk's order.
        xml::node* file = last ? xml_nodes::add_after(filelist, files, last, "file")
                               : xml_nodes::add(filelist, files, "file");
        if (!file || xml_nodes::set_child_text(filelist, file, "fullfilename", f.path) ||
            xml_nodes::set_child_text(filelist, file, "filesize", std::to_string(f.size)))
            return 1;
        last = file;
    }
    // Either failed child makes the result 1.
    return xml_nodes::set_child_text(filelist, entry, "no_of_dirfiles",
                                     std::to_string(source.files.size())) ||
           xml_nodes::set_child_text(filelist, entry, "dirsize", std::to_string(source.size));
}

int write_entry(xml& filelist, const PackEntry& e) {
    xml::node* entry = xml_nodes::add(filelist, filelist.root(), "file");
    if (!entry || xml_nodes::set_child_text(filelist, entry, "fullfilename", e.path)) return 1;
    // An entry that was not walked carries only its path.
    if (!e.walked) return 0;
    if (e.walked->folder) return write_walked_folder(filelist, entry, *e.walked);
    return xml_nodes::set_child_text(filelist, entry, "filesize", std::to_string(e.walked->size));
}

int write_filelist_owned_by(const PackOrder& order, const std::string& owner, xml& filelist) {
    if (filelist.create(nullptr, "filelist") ||
        xml_nodes::set_child_text(filelist, filelist.root(), "title", order.title) ||
        xml_nodes::set_child_text(filelist, filelist.root(), "owner", owner))
        return 1;
    // With the default of -1 no "compress" child is written.
    if (order.compress >= 0 &&
        xml_nodes::set_child_text(filelist, filelist.root(), "compress", std::to_string(order.compress)))
        return 1;
    // Entries are appended in pack order, and the first failure stops the list half written.
    for (const PackEntry& e : order.entries)
        if (write_entry(filelist, e)) return 1;
    return 0;
}

int build_pack_owned_by(const PackOrder& order, const std::string& owner, const std::string& pass_phrase,
                        const std::string& target, ProgressCallback progress, int target_fd = -1) {
    PackFile pack;
    // The descriptor is handed over before the filelist is written, so it is closed even when
    // writing the list fails.
    if (target_fd >= 0) pack.write_into(target_fd);  // closed by the pack whatever happens
    xml filelist;
    if (write_filelist_owned_by(order, owner, filelist)) return 1;
    return pack.create_from_filelist(filelist, target, pass_phrase, progress);
}

}  // namespace

PackEntry PackEntry::at(const std::string& path) {
    return PackEntry{path, std::nullopt};
}

PackEntry PackEntry::of(const LocalSource& source) {
    return PackEntry{source.path, source};
}

// The order's owner is taken as it stands, even when empty.
int write_filelist(const PackOrder& order, xml& filelist) {
    return write_filelist_owned_by(order, order.owner, filelist);
}

int pack_order_files(const PackOrder& order, std::vector<PackSource>& out) {
    xml filelist;
    uint64_t total = 0;
    // Each step runs only when the one before it returned 0.
    return write_filelist(order, filelist) || filelist_complete(filelist, total) ||
           filelist_sources(filelist, out);
}

int build_pack_file(const PackOrder& order, const std::string& pass_phrase, const std::string& target,
                    ProgressCallback progress, int target_fd) {
    return build_pack_owned_by(order, order.owner, pass_phrase, target, progress, target_fd);
}

int build_pack_bytes(const PackOrder& order, const std::string& pass_phrase, std::string& pack,
                     ProgressCallback progress) {
    PackFile builder;
    xml filelist;
    if (write_filelist_owned_by(order, order.owner, filelist)) return 1;
    return builder.create_in_memory(filelist, pass_phrase, progress, pack);
}

int build_pack(const PackOrder& order, std::string& pack_file, ProgressCallback progress) {
    pack_file.clear();
    std::string owner = order.owner;
    // An empty owner in the order is replaced by the current coffer's id.
    if (owner.empty() && get_cur_coffer_id(owner)) return 1;
    Secret key;
    std::string target;
    if (unmask_coffer_key(key) || make_temp_file_name(target)) return 1;
    if (build_pack_owned_by(order, owner, key.str(), target, progress)) {
        // The code is taken before the cleanup, so the delete's own result cannot replace it.
        const int code = last_error_or(ERR_FAILED);
        if (path_exists(target)) (void)file_delete(target);
        return fail(code);
    }
    // pack_file is set only here, after a successful build.
    pack_file = target;
    return 0;
}

}  // namespace DataMan
