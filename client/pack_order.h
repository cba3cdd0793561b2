// The typed file list of a new pack, what every front end hands over to be packed: a title,
// the owner, the compression method and the files and folders in pack order. One writer
// turns it into the "filelist" document the codec builds from, and one builder makes the
// pack file of it.
#pragma once

#include "client/local_sources.h"
#include "codec/pack_filelist.h"
#include "codec/progress.h"
#include "core/xml_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DataMan {

// One file or folder of a new pack.
struct PackEntry {
    std::string path;
    // What the sharing rule (local_sources) found at the path: the file's size, or the
    // folder's files as walked, which the build keeps. None: the build looks at the path
    // itself (a folder's files and links to files).
    std::optional<LocalSource> walked;

    static PackEntry at(const std::string& path);
    static PackEntry of(const LocalSource& source);
};

struct PackOrder {
    std::string title;
    std::string owner;  // the coffer's id; build_pack takes the current coffer's when empty
    int compress = -1;  // the compression method; < 0 leaves it to the codec's default
    std::vector<PackEntry> entries;
};

// The one writer of the "filelist" document: "title", "owner", "compress" when given, and a
// "file" per entry ("fullfilename"; a walked file its "filesize"; a walked folder dir "yes"
// with its files as "files", "no_of_dirfiles" and "dirsize"). 1 when memory ran out.
[[nodiscard]] int write_filelist(const PackOrder& order, xml& filelist);

// The files the order packs, in pack order, with their stored names. A folder that cannot
// be listed fails (ERR_NOT_EXIST, after its message).
[[nodiscard]] int pack_order_files(const PackOrder& order, std::vector<PackSource>& out);

// Builds the pack of the order into target under the pass phrase; touches no client state,
// so worker threads may build. A failed or cancelled build leaves no target. A caller that
// already made and opened target hands its descriptor over as target_fd (the build closes it).
[[nodiscard]] int build_pack_file(const PackOrder& order, const std::string& pass_phrase,
                                  const std::string& target, ProgressCallback progress, int target_fd = -1);

// The same for a pack small enough to be built wholly in memory: its bytes go to pack and no
// file is made. An order that holds more fails with ERR_BUFFER_LENGTH before any event; it is
// built into a file instead.
[[nodiscard]] int build_pack_bytes(const PackOrder& order, const std::string& pass_phrase, std::string& pack,
                                   ProgressCallback progress);

// Builds the pack of the order into a new temporary file under the held coffer key (the
// owner, when the order names none, is the current coffer's); pack_file names it, and the
// caller removes it once it is sent. A failure leaves no file and pack_file empty. 0, or 1
// with the code.
[[nodiscard]] int build_pack(const PackOrder& order, std::string& pack_file, ProgressCallback progress);

}  // namespace DataMan
