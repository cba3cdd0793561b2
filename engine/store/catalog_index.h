// The index of an open coffer's catalog: its elements by id, which of them are folders, and
// the running total of its packs' sizes. A backup run adds thousands of packs to one catalog;
// without the index every added pack would walk the whole catalog several times (a new id
// checked against it, the destination folder, the quota), so a run would grow with the square
// of its size. The index is made the first time it is asked for and is then kept up to date
// by every change of the catalog's elements (they all go through the calls below); the
// catalog itself, in memory and on disk, is the same as without it.
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>

namespace StoreModule {

// The whole MB of a set of sizes, summed as whole MB and a byte remainder so that no sum
// of 64-bit sizes can wrap. Sizes are taken out again exactly as they were put in.
class PackSizes {
public:
    void add(uint64_t size);
    void remove(uint64_t size);
    // The whole MB of the sizes with `added` bytes more.
    uint64_t megabytes_with(uint64_t added) const;

private:
    uint64_t megabytes_ = 0;
    uint64_t bytes_ = 0;  // the sizes' remainders below 1 MB, summed (never more than 2^20 each)
};

// A new element "pack" in the open coffer's catalog, not yet indexed: the caller fills it
// and then indexes it with index_element, also when filling failed (it stays in the catalog
// as it is). It goes right after the catalog's first pack rather than at the end of the
// list: the order of the elements in memory does not matter, as a catalog is sorted before
// it is written. Null when no element could be added.
xml::node* new_catalog_element(unsigned short coffer_cursor);
// Indexes an element of the catalog by its "pack_id", "pack_type" and "size". The indexed
// fields of an element change only between unindex_element and index_element (a pack's
// new size); an element leaves the catalog only after unindex_element.
void index_element(unsigned short coffer_cursor, xml::node* element);
void unindex_element(unsigned short coffer_cursor, const xml::node* element);

// The element of that id (any type; one of them for a damaged catalog that holds the id
// twice), null when absent or empty.
xml::node* indexed_element(unsigned short coffer_cursor, const std::string& pack_id);
// True when an element of that id is a folder.
bool is_indexed_folder(unsigned short coffer_cursor, const std::string& pack_id);
// The whole MB of the catalog's packs (elements of type "pack") with `added` bytes more,
// leaving out `except` (one of its elements, or null).
uint64_t indexed_megabytes(unsigned short coffer_cursor, uint64_t added, const xml::node* except = nullptr);
// Whether the catalog of the open "coffer" element holds an element of that id.
bool coffer_holds_id(xml::node* coffer, const std::string& pack_id);

// Drops the index of a catalog that goes (its coffer closed) or of every catalog.
void forget_catalog_index(const xml::node* coffer);
void forget_all_catalog_indexes();

// Tests: whether the index agrees with a walk of the catalog as it is now.
bool catalog_index_agrees(unsigned short coffer_cursor);

}  // namespace StoreModule
