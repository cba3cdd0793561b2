// The message boxes a pack build or extraction shows, through the interface's hook, with
// texts from the text table.
#pragma once

#include <string>

// The text shown when a member cannot be compressed or restored, for the code the
// compressor or decompressor failed with.
int pack_member_error_text(int code);

// An OK message box with the text of id, its %s filled with arg.
void pack_show_message(int text_id, const std::string& arg = {});
