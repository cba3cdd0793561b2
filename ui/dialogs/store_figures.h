// The texts the store and container dialogs show for the figures of a store (DataMan::StoreView):
// sizes, free parts, the used size, dates and the folder a container was made in. A figure
// that cannot be worked out (a zero size) gives the empty text, never a division by zero.
#pragma once

#include "client/store_view.h"

#include <cstdint>
#include <string>

namespace store_figures {

// "%d MB"; the empty text for 0 where a figure is shown only when set.
std::string mb_text(int64_t mb);
// The store's free part: (free_space - undersize / 1 MB) x 100 / store_size as "%d%%",
// truncated; empty when the store size is 0.
std::string store_free_text(int64_t free_space_mb, int64_t undersize, int64_t store_size_mb);
// The drive's free part, drive_free x 100 / drive_total as "%d%%"; empty when either is 0.
std::string drive_free_text(int64_t drive_free_mb, int64_t drive_total_mb);
// The used size as "%.1f MB" of used_mb + undersize / 1 MB; a container of fewer than
// 10000 bytes in all reads as 0.1 MB rather than nothing. Empty when both are 0.
std::string used_size_text(int64_t used_mb, int64_t undersize);
// The container list's Size: the container's own size when the store gives one, else the
// used size of its files (the engine keeps no size of a container's own).
std::string container_size_text(const DataMan::ContainerView& container);
// A stored time value as a date in the user's form; empty when it is not one.
std::string date_text(const std::string& stored);

// The folder the user chose for a container: its path without the last step (the
// CONTAINER_FOLDER_NAME folder); "/" for a container right under the root.
std::string chosen_folder(const std::string& container_path);
// How a container is named to the user: its name, or the folder chosen for it when it has
// none.
std::string container_label(const DataMan::ContainerView& container);

// The name as at most max_bytes bytes of UTF-8, cut at a character boundary: the engine
// keeps a name's first bytes, which could otherwise end inside a character.
std::string name_within(const std::string& utf8, std::size_t max_bytes);

}  // namespace store_figures
