/*
 * Keeps, for each open coffer and keyed by its "coffer" node, an index of the catalog's "pack"
 * elements by id and by node, with the summed sizes of those typed "pack". index_for builds it
 * lazily and rebuilds it whenever the coffer's catalog node is not the one it was built from;
 * index_element and unindex_element keep it in step with additions and deletions.
 * catalog_index_agrees rebuilds a fresh index to compare.
 */
#include "engine/store/catalog_index.h"

#include "core/xml_nodes.h"
#include "engine/store/catalog_change.h"
#include "engine/store/coffer_quota.h"
#include "engine/store/coffers.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace StoreModule {

void PackSizes::add(uint64_t size) {
    // Each size is split into whole QUOTA_MB units and a remainder, e.g. 2*QUOTA_MB + 3 adds 2
    // units and 3 bytes; remove subtracts the same split, so undoing an add restores both exactly.
    megabytes_ += size / QUOTA_MB;
    bytes_ += size % QUOTA_MB;
}

void PackSizes::remove(uint64_t size) {
    megabytes_ -= size / QUOTA_MB;
    bytes_ -= size % QUOTA_MB;
}

uint64_t PackSizes::megabytes_with(uint64_t added) const {
    // Remainders are summed with the added remainder before dividing, so partial units of several
    // packs add up, e.g. bytes_ at QUOTA_MB - 1 plus an added 1 gives one more unit; the result
    // rounds down.
    return megabytes_ + (bytes_ + added % QUOTA_MB) / QUOTA_MB + added / QUOTA_MB;
}

namespace {

// What the index knows of one element, read when it was indexed.
struct Entry {
    // Flags and size are read once at indexing; later edits to an element's type or size text are
    // not seen until it is indexed again.
    xml::node* node;
    bool folder;
    bool pack;
    uint64_t size;
};

struct Index {
    const xml::node* catalog = nullptr;
    // By id; more than one entry only in a damaged catalog that holds an id twice.
    std::unordered_map<std::string, std::vector<Entry>> by_id;
    std::unordered_map<const xml::node*, std::string> id_of;
    PackSizes sizes;

    void add(xml::node* element) {
        // An element already indexed is skipped, so its size is never counted twice.
        if (id_of.count(element)) return;
        std::string id = xml_nodes::child_text(element, "pack_id");
        const std::string type = xml_nodes::child_text(element, "pack_type");
        const Entry entry{element, type == "folder", type == "pack", element_size(element)};
        // Only elements typed "pack" count toward the size total.
        if (entry.pack) sizes.add(entry.size);
        by_id[id].push_back(entry);
        id_of.emplace(element, std::move(id));
    }

    void remove(const xml::node* element) {
        const auto where = id_of.find(element);
        if (where == id_of.end()) return;
        const auto list = by_id.find(where->second);
        if (list != by_id.end()) {
            std::vector<Entry>& entries = list->second;
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const Entry& e) { return e.node == element; });
            if (entry != entries.end()) {
                if (entry->pack) sizes.remove(entry->size);
                entries.erase(entry);
            }
            // An emptied list is erased, so finding an id means at least one element still holds
            // it.
            if (entries.empty()) by_id.erase(list);
        }
        id_of.erase(where);
    }

    const Entry* entry_of(const xml::node* element) const {
        const auto where = id_of.find(element);
        if (where == id_of.end()) return nullptr;
        // at() always finds the id, because add and remove update id_of and by_id together.
        for (const Entry& e : by_id.at(where->second))
            if (e.node == element) return &e;
        return nullptr;
    }

    void build(xml::node* of_catalog) {
        catalog = of_catalog;
        // Only direct children named "pack" are indexed.
        for (xml::node* element : xml_nodes::children(of_catalog, "pack")) add(element);
    }
};

// By the open coffer's "coffer" element.
std::unordered_map<const xml::node*, Index> g_indexes;

xml::node* catalog_node(const xml::node* coffer) {
    return xml_nodes::child(coffer, "coffer_catalog");
}

Index* index_for(xml::node* coffer) {
    xml::node* catalog = catalog_node(coffer);
    if (!catalog) return nullptr;
    // A new map entry starts with a null catalog, so it is built at once; a later change of
    // catalog node rebuilds it from scratch.
    Index& index = g_indexes[coffer];
    if (index.catalog != catalog) {
        index = Index();
        index.build(catalog);
    }
    return &index;
}

Index* index_of(unsigned short coffer_cursor) {
    return index_for(xml_nodes::at(coffers(), coffer_cursor, "coffer"));
}

}  // namespace

xml::node* new_catalog_element(unsigned short coffer_cursor) {
    xml::node* catalog = xml_nodes::at(coffers(), coffer_cursor, "coffer/coffer_catalog");
    if (!catalog) return nullptr;
    xml::node* first_pack = nullptr;
    // Attributes and comments are skipped, and the new element goes after the first "pack" child.
    // It is not indexed here.
    for (xml::node* n = catalog->first_child; n && !first_pack; n = n->next)
        if (!xml::is_attribute(n) && !xml::is_comment(n) && std::strcmp(n->name, "pack") == 0) first_pack = n;
    return xml_nodes::add_after(coffers(), catalog, first_pack, "pack");
}

void index_element(unsigned short coffer_cursor, xml::node* element) {
    if (Index* index = index_of(coffer_cursor)) index->add(element);
}

void unindex_element(unsigned short coffer_cursor, const xml::node* element) {
    if (Index* index = index_of(coffer_cursor)) index->remove(element);
}

xml::node* indexed_element(unsigned short coffer_cursor, const std::string& pack_id) {
    if (pack_id.empty()) return nullptr;
    const Index* index = index_of(coffer_cursor);
    if (!index) return nullptr;
    const auto found = index->by_id.find(pack_id);
    // With an id held twice, the first element indexed is returned.
    return found == index->by_id.end() ? nullptr : found->second.front().node;
}

bool is_indexed_folder(unsigned short coffer_cursor, const std::string& pack_id) {
    const Index* index = index_of(coffer_cursor);
    if (!index) return false;
    const auto found = index->by_id.find(pack_id);
    if (found == index->by_id.end()) return false;
    // Unlike indexed_element, any duplicate that is a folder counts.
    return std::any_of(found->second.begin(), found->second.end(), [](const Entry& e) { return e.folder; });
}

uint64_t indexed_megabytes(unsigned short coffer_cursor, uint64_t added, const xml::node* except) {
    const Index* index = index_of(coffer_cursor);
    if (!index) return PackSizes().megabytes_with(added);
    PackSizes sizes = index->sizes;
    // The except element's own size is left out, so an element about to take a new size is counted
    // only through added.
    if (const Entry* left_out = except ? index->entry_of(except) : nullptr; left_out && left_out->pack)
        sizes.remove(left_out->size);
    return sizes.megabytes_with(added);
}

bool coffer_holds_id(xml::node* coffer, const std::string& pack_id) {
    const Index* index = index_for(coffer);
    return index && index->by_id.count(pack_id) != 0;
}

void forget_catalog_index(const xml::node* coffer) {
    // Entries are keyed by node address, so one left behind for a freed coffer could be taken for
    // a later coffer at that address.
    g_indexes.erase(coffer);
}

void forget_all_catalog_indexes() {
    g_indexes.clear();
}

bool catalog_index_agrees(unsigned short coffer_cursor) {
    xml::node* coffer = xml_nodes::at(coffers(), coffer_cursor, "coffer");
    // index_for may rebuild here if the catalog node changed, in which case the comparison is
    // against a fresh index anyway.
    const Index* kept = index_for(coffer);
    if (!kept) return false;
    Index fresh;
    fresh.build(catalog_node(coffer));
    if (kept->id_of != fresh.id_of || kept->by_id.size() != fresh.by_id.size()) return false;
    for (const auto& [element, id] : fresh.id_of) {
        const Entry* a = kept->entry_of(element);
        const Entry* b = fresh.entry_of(element);
        if (!a || !b || a->folder != b->folder || a->pack != b->pack || a->size != b->size) return false;
    }
    // 0, QUOTA_MB - 1 and QUOTA_MB test the carry of remainders as well as whole units.
    for (uint64_t added : {uint64_t{0}, QUOTA_MB - 1, QUOTA_MB})
        if (kept->sizes.megabytes_with(added) != fresh.sizes.megabytes_with(added)) return false;
    return true;
}

}  // namespace StoreModule
