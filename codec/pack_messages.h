// The message boxes a pack build or extraction shows, through the interface's hook, with
// texts from the text table.
#pragma once

#include <string>
#include <vector>

// The text shown when a member cannot be compressed or restored, for the code the
// compressor or decompressor failed with.
int pack_member_error_text(int code);

// An OK message box with the text of id, its %s filled with arg.
void pack_show_message(int text_id, const std::string& arg = {});

// A message a build on a worker thread did not show.
struct PackMessage {
    int text_id = 0;
    std::string arg;
};
// While `into` is set on a thread, that thread's messages are appended to it instead of
// shown: a build on a worker thread never opens a window; the thread that owns the work
// shows them in their turn (pack_show_messages). Null shows them again.
void pack_keep_messages(std::vector<PackMessage>* into);
void pack_show_messages(const std::vector<PackMessage>& messages);
