// The vault commands that change or fetch packs, folders and containers, or run backups, each run inside a
// logged-in session (vault_frame.h). 0 done, 1 after a report.
#pragma once

#include "tools/vault_frame.h"

namespace vault {

int vault_put(const Options& options);
int vault_get(const Options& options);
int vault_mkdir(const Options& options);
int vault_mv(const Options& options);
int vault_cp(const Options& options);
int vault_rename(const Options& options);
int vault_rm(const Options& options);
int vault_containers(const Options& options);
int vault_defs(const Options& options);
int vault_plan(const Options& options);
int vault_backup(const Options& options);
int vault_restore(const Options& options);

}  // namespace vault
