// One change of the authentication database by a handler, from the first edit to the
// answer: the document as it was and the response's attachments as they were, so that a
// step or a save that fails takes both back and the refusal changes nothing.
#pragma once

#include "core/xml_document.h"
#include "engine/authent/authent_records.h"

#include <string>
#include <vector>

namespace authent {

class DatabaseChange {
public:
    DatabaseChange(xml& response, unsigned short return_cursor);
    DatabaseChange(const DatabaseChange&) = delete;
    DatabaseChange& operator=(const DatabaseChange&) = delete;

    // Takes the change back and refuses with the last error's code (or the fallback).
    [[nodiscard]] int undo(int fallback);
    // Saves the database; 0, or the refusal of undo.
    [[nodiscard]] int save();

    // Attachments of the records as they are now; 1 (with the last error) when one cannot
    // be written.
    [[nodiscard]] int attach_coffer(const std::string& coffer_id);
    [[nodiscard]] int attach_coffers();
    [[nodiscard]] int attach_user(const std::string& user_id);
    [[nodiscard]] int attach_user_rights(const std::string& user_id);

    // The common end of a change of a coffer's data or members: "coffer" for a requester of
    // that coffer, the save, "coffers" for "manager", and a "coffer" item for the other
    // sessions of the coffer. 0, or the refusal.
    [[nodiscard]] int finish_coffer_change(xml& request, const std::string& coffer_id);

private:
    void drop_new_attachments();

    xml& response_;
    unsigned short return_cursor_;
    DocumentSnapshot before_;
    std::vector<std::string> files_before_;
};

}  // namespace authent
