// What the windows that build packs share: the one message naming what a pack left out, and
// the progress window's bracket for a long job. The pack itself is built by the client's one
// builder (client/pack_order).
#pragma once

#include "client/local_sources.h"
#include "client/pack_order.h"

#include <string>
#include <vector>

class MessageBoxes;
class QWidget;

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
