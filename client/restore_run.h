// The restore run: the packs that a definition's backup runs left in the coffer are
// written back to the local folders they came from. A file whose local copy has the
// stored time (to the second) is not fetched; a local file changed after the backup (newer
// than the stored copy, to the second) is kept unless the caller asks to replace newer
// files; every other one is fetched by id and extracted into its folder, each file written
// beside its target and put in place only when whole, so a failure keeps the old local
// file. Local files the coffer does not hold are left alone.
#pragma once

#include "client/progress_bar.h"
#include "client/restore_list.h"
#include "codec/progress.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

// What a run did not restore, shown once as a summary at the end.
struct RestoreReport {
    std::vector<RestoreSkip> skipped;     // left out by design, or refused as unsafe
    std::vector<std::string> kept_newer;  // local files newer than their stored copies, kept
    int fetched = 0;                      // packs fetched and extracted
    bool partial = false;                 // newer local files were kept: the run returned 0 all the same
};

namespace DataMan {

// Restores the definition under the cursor ("backup" element of defs); the definition is
// not changed. Returns 0 when every pack to restore was restored (packs left out by design
// do not count, nor packs kept back because a local file is newer: the report marks the
// run partial and names those files; nor packs whose description does not read or whose
// file has no whole copy left, named in the report as damaged); 1 with ERR_BAD_DATA for a
// missing destination
// (nothing touched), with ERR_FAILED when a fetch, a folder or an extraction failed (the
// run stops there; files restored before stay) or when a pack was refused as unsafe (the
// others are restored). With replace_newer, newer local files are replaced as well.
// The bar goes 0, 1, 2, then 2 + 98 * i / n after each of the n packs, 100, 0. Every
// fetch reports to progress (none: no progress).
[[nodiscard]] int run_restore(xml& defs, unsigned short cursor, ProgressBar* bar,
                              RestoreReport* report = nullptr, bool replace_newer = false,
                              ProgressCallback progress = nullptr);

}  // namespace DataMan
