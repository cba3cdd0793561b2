// What the windows that build packs share: the "filelist" order of a new pack, the pack
// file built from it into a temporary file under the coffer key, and the progress window's
// bracket for a long job.
#pragma once

#include "client/local_sources.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

class MessageBoxes;
class QWidget;

// Starts the "filelist" of a new pack; compress < 0 leaves the method to the codec's default.
[[nodiscard]] int start_filelist(xml& list, const std::string& title, const std::string& owner, int compress);
// Appends a file or folder entry (index: the number of entries before it).
[[nodiscard]] int add_filelist_file(xml& list, int index, const std::string& path);
// Builds the pack file from the list into a new temporary file; target names it (the
// caller deletes it, also after a failure).
[[nodiscard]] int build_pack_file(xml& list, std::string& target);

// Tells in one message what was left out of a pack and why (the first ones, and how many
// more); nothing when nothing was.
void show_left_out(QWidget* parent, MessageBoxes& messages, const std::vector<DataMan::LeftOut>& left_out);

// A long job's progress: the window and the learned rates for the mode, for the scope.
class ProgressBracket {
public:
    ProgressBracket(QWidget* parent, int mode);
    ~ProgressBracket();
    ProgressBracket(const ProgressBracket&) = delete;
    ProgressBracket& operator=(const ProgressBracket&) = delete;
};
