// What the windows that build packs share: the typed order of a new pack filled step by
// step and built by the client's one builder into a temporary file, the one message naming
// what a pack left out, and the progress window's bracket for a long job.
#pragma once

#include "client/local_sources.h"
#include "client/pack_order.h"

#include <string>
#include <vector>

class MessageBoxes;
class QWidget;

// Starts the order of a new pack; compress < 0 leaves the method to the codec's default.
[[nodiscard]] int start_filelist(DataMan::PackOrder& list, const std::string& title, const std::string& owner,
                                 int compress);
// Puts a file or folder entry at the index (the number of entries before it).
[[nodiscard]] int add_filelist_file(DataMan::PackOrder& list, int index, const std::string& path);
// Builds the pack file of the order into a new temporary file; target names it (the
// caller deletes it once sent; a failure leaves none).
[[nodiscard]] int build_pack_file(const DataMan::PackOrder& list, std::string& target);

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
