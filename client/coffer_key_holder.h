// The coffer key the current session holds in memory: the 32 key characters under the
// key-file mask, with a flag of its own for "no key" (a masked byte may well be 0). A plain
// copy is made only into a caller's secret, just before use, and is wiped with it.
#pragma once

#include "core/secret.h"

#include <string_view>

namespace DataMan {

// Empty clears the key; exactly 32 bytes are kept masked (0); any other length keeps the
// old key (1 with ERR_BAD_PARAMETER).
[[nodiscard]] int set_coffer_key(std::string_view key);
bool has_coffer_key();
// The plain key into out; 1 with ERR_BAD_DATA when none is held.
[[nodiscard]] int unmask_coffer_key(Secret& out);
void clear_coffer_key();
// Keeps the key only when its stamp with the coffer id is the given one (an empty stamp
// checks nothing). A key that does not open the coffer counts as no key.
void check_coffer_key_stamp(std::string_view stamp, std::string_view coffer_id);
// The key for a caller: needs the current coffer open (ERR_OPEN), room for the 32 characters
// and the NUL (ERR_BUFFER_LENGTH) and a held key (ERR_BAD_DATA).
[[nodiscard]] int get_coffer_key(char* out, int capacity);

}  // namespace DataMan
