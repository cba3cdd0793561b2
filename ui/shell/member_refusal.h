// Members of a pack that are not unpacked because their names are unsafe, said to the user:
// which member (its name shown with hidden characters visible) and why.
#pragma once

#include "codec/pack_file.h"
#include "ui/shell/ui_seams.h"

#include <string>
#include <vector>

class QWidget;

// Tells that the member cannot be unpacked and why (TEXT_MEMBER_REFUSED).
void show_member_refused(MessageBoxes& messages, QWidget* parent, const std::string& member);

// Lists the members an extraction left out, one line each with its reason
// (TEXT_MEMBERS_LEFT_OUT); shows nothing when there are none.
void show_members_left_out(MessageBoxes& messages, QWidget* parent,
                           const std::vector<PackFile::LeftOutMember>& left_out);
