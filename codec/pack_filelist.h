// The "filelist" document, the order of every pack build: "compress", "title", "owner" and
// one "file" per chosen file or folder ("fullfilename"; for a file "filesize"; for a folder
// the attribute "dir", "files" with a "file" per file of its tree, "no_of_dirfiles" and
// "dirsize").
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>
#include <vector>

// One file to pack, in pack order.
struct PackSource {
    std::string path;
    std::string name;  // stored name
    uint64_t size = 0;
};

// "filelist/compress"; 1 when absent or -1.
int filelist_type(xml& doc);
// The text of "filelist/<element>", empty when absent.
std::string filelist_text(xml& doc, const char* element);

// Completes the document: a folder without "files" gets its tree listed (files only,
// sorted by name within each folder), one with "files" but no size gets the size of the
// files given (the list itself is kept, also when empty), and "dir" is set; a file loses "dir". The
// total is what the files to pack add up to. A folder that cannot be listed shows message
// ERR_DIR_NOT_EXIST and fails with ERR_NOT_EXIST.
[[nodiscard]] int filelist_complete(xml& doc, uint64_t& total);

// Lists the folder's tree into the folder entry (a "file" element of the document): a new
// "files" with a "file" {"fullfilename", "filesize"} per file of the tree (files and links
// to files, sorted by name within each folder), "no_of_dirfiles" and "dirsize". Sizes are
// 64-bit. A folder that cannot be listed shows message ERR_DIR_NOT_EXIST and fails with
// ERR_NOT_EXIST.
[[nodiscard]] int filelist_list_folder(xml& doc, xml::node* entry, const std::string& folder, uint64_t& count,
                                       uint64_t& dirsize);

// The files of a completed document in pack order, with their stored names: a file's own
// name, or for a folder's files their path from the folder's own name on.
[[nodiscard]] int filelist_sources(xml& doc, std::vector<PackSource>& out);
