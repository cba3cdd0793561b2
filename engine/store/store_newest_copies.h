// The newest copy of a store file stays the reference even when it is damaged: a copy in a
// container that missed writes may be whole and still older, and putting it in place of the
// newest would undo what only the newest held. Such a copy stands in only where it came from
// the same write as the newest, or once the user has accepted that loss.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace StoreHandler {

// Whether the two containers' copies of the file come from one write: the same size and the
// same modification time (every copy of one write carries one time), and the same checksum in
// their headers, which a damaged copy still carries.
bool same_copy_version(xml& doc, int store, int a, int b, const std::string& name);

// Whether the container's copy of the file may take the place of the primary container's
// copy, which does not read: the container is not behind the primary, its copy comes from the
// same write, or the user accepted losing what only the newest copies held.
bool may_stand_in(xml& doc, int store, int container, const std::string& name);

// A store file whose newest copy is damaged, or gone, while every whole copy is older.
struct DamagedNewest {
    std::string name;      // the store file
    std::string folder;    // the container of the newest copy: damaged there, or gone from it
    std::string intact;    // the container of the newest whole (older) copy; empty when none
    bool missing = false;  // the newest copy is gone (deleted, or lost with a disk)
};
// Looks, before anything is repaired, at every store file whose copies differ between the
// primary container and a container behind it: each file whose copy in the primary does not
// read, or is gone while the store still needs it (no container as new holds it), and that
// only older copies could replace. Empty when there is none.
std::vector<DamagedNewest> find_damaged_newest(xml& doc);

// At a start, before anything is repaired: a store file whose newest copy is damaged or gone
// while every whole copy is older is never replaced from those without the user's yes, asked
// once for every such file, each named; without it the store opens read-only, and a database
// of passwords lets no older password in.
void keep_damaged_newest(xml& doc);

// The user accepted, at this start, that older copies replace damaged newest ones.
void accept_older_copies(bool accepted);

}  // namespace StoreHandler
