// The coffer side of a backup: every pack below a line folder of the destination, read
// from the cached catalog, with its long title (line folder id, then the titles of the
// folders below it, then its own title, joined by backslashes).
#pragma once

#include "client/backup_plan.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

// catalog is the "coffer_catalog" element; prefix the destination's catalog path. An item
// without its description could not be compared (and would be deleted): ERR_INVALID_DATA.
[[nodiscard]] int build_coffer_list(const xml::node* catalog, const std::string& prefix,
                                    std::vector<PlanItem>& out);
