// The folders of a store about to be made or taken over, for the setup dialog and any
// other front end that makes a first store: the write probe of each container folder, and
// the check that an existing container is one the user may take over. What a probe makes
// goes again, so a refused setup leaves the disk as it found it.
#pragma once

#include "core/secret.h"

#include <string>
#include <vector>

// The container folder a store gets in a folder picked: CONTAINER_FOLDER_NAME inside it.
std::string container_in(const std::string& folder);

// The folders on the way to path that do not exist, outermost first (path included).
std::vector<std::string> missing_folders(const std::string& path);
// Removes what a run made for one container (missing_folders before it made them): the
// container folder with its content, then its new parents, innermost first, each only when
// empty. Nothing that was there before is touched; the last error is kept.
void remove_made_folders(const std::vector<std::string>& made);

// Each container folder made where missing and a probe file (CHECK_FILE_NAME) created in it
// and deleted again; everything the probe made goes again. 0; 1 with TEXT_FOLDER_NOT_WRITABLE
// and `refused` the index of the first folder that cannot be written (also a folder given
// twice, whose probe file is there already).
[[nodiscard]] int probe_container_folders(const std::vector<std::string>& containers, int& refused);

// Whether the existing container holds a store this login opens with this password: the
// authentication database, the store catalog, the first coffer's catalog and the login's
// key file all there and decrypted, the catalog having numbered a pack and the coffer
// catalog carrying its key stamp. 0; 1 with TEXT_FOLDER_UNUSABLE when a file is missing,
// TEXT_CONTAINER_NOT_YOURS when one does not open or holds no store.
[[nodiscard]] int check_container_takeover(const std::string& container, const std::string& login,
                                           const Secret& password);
