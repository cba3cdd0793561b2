// The main window's commands, one row each: the command's id (its text id), its update
// rule and key (the pure part, ui/shell/command_table) and its handler. A new command is one
// row here plus its text; the menus and toolbars place it by its id.
#pragma once

#include "ui/shell/command_table.h"

#include <span>

class CMainFrame;

struct FrameCommand {
    CommandDef def;
    // Runs the command; the frame has asked its rule again just before.
    void (*run)(CMainFrame& frame, int id);
    // Whether the handler can run at all now (the exchange is installed, Pack open has the
    // dialog the current pack needs); null: always. A command that cannot is disabled.
    bool (*ready)(const CMainFrame& frame) = nullptr;
};

// Every command, in the order the menus list them.
std::span<const FrameCommand> frame_commands();
// The row of the command; null when there is none.
const FrameCommand* find_frame_command(int id);
