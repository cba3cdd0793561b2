// What a user hands over to become a pack -- pasted, dropped, added to "Create pack", or
// put from the command line -- under one rule for every front end. A name the pack could
// not give back as it is (it would come back as other folders or not at all) is refused. A
// path given directly is followed when it is a link: the user chose it. Inside a folder's
// tree nothing is followed: links are left out, as the backup leaves them out, and so are
// pipes, sockets, devices and what cannot be read. Everything left out is named with its
// reason, so no file goes missing unsaid.
#pragma once

#include "core/time_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DataMan {

enum class LeftOutReason {
    NAME_BACKSLASH,  // a pack reads "\" as a folder step
    NAME_CONTROL,    // a tab, a line break or another control character
    NAME_NOT_PLAIN,  // empty, ".", "..", a "/", not UTF-8, or too long
    LINK_IN_TREE,    // a symbolic link met inside a folder: not followed
    NOT_A_FILE,      // a pipe, a socket or a device
    UNREADABLE,      // cannot be opened for reading
    MISSING,         // a given path that is not there
    NOT_LOCAL,       // an address that is no file of this computer (dropped or pasted)
    BROKEN_LINK,     // a given symbolic link whose target is not there
};

struct LeftOut {
    std::string path;
    LeftOutReason reason = LeftOutReason::MISSING;
    int error = 0;  // the system's errno, for UNREADABLE
    bool name_refused() const;
};

// The one rule for a name (one path component) that goes into a pack; none when it may.
std::optional<LeftOutReason> pack_name_problem(std::string_view name);

// The reason in the user's language.
std::string left_out_reason_text(LeftOutReason reason);
// "path: reason" for a message, the path's control characters shown as escapes ("\t",
// "\n", "\x1b"), so a name cannot break or fake the lines of the message.
std::string left_out_line(const LeftOut& entry);
// Control characters of a text shown as escapes, the rest as it is.
std::string control_characters_escaped(std::string_view text);

struct SourceFile {
    std::string path;
    uint64_t size = 0;
};

// One path given by the user, ready for the pack.
struct LocalSource {
    std::string path;  // as given, without a trailing '/'
    std::string name;  // its own name: a file's stored name, a folder's first level
    bool folder = false;
    uint64_t size = 0;  // the file's, or the bytes of the folder's files
    Timestamp modified = 0;
    std::vector<SourceFile> files;  // a folder's files, depth first, sorted within each folder
};

// The files the source brings into a pack: itself, or the files of its tree.
size_t files_to_pack(const LocalSource& source);

struct LocalSources {
    std::vector<LocalSource> sources;  // the given paths that exist and may be packed, in order
    std::vector<LeftOut> left_out;     // everything left out, given paths and tree entries
    std::vector<std::string> skipped;  // given paths left out as a whole
};

// Looks at one given path (a file, or a folder walked into its files) and appends what is
// left out. False when the path itself is left out.
bool collect_local_source(const std::string& given, LocalSource& source, std::vector<LeftOut>& left_out);
// Every given path in turn.
LocalSources collect_local_sources(const std::vector<std::string>& paths);

}  // namespace DataMan
