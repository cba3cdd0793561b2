// The steps every pack and folder command of the store module shares: reading the
// request (body fields, folder paths, attachments), the coffer's cursor and its catalog's
// elements, the rights asked of the authentication module, and the end of a change (save,
// attach the user's view, tell the other sessions). Refusals and attachments are
// engine/handler_support's.
#pragma once

#include "core/xml_document.h"
#include "engine/handler_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace StoreModule {

// Paths in requests are read up to this many bytes; ids up to PACK_ID_MAX.
constexpr std::size_t PATH_READ_MAX = 256;
constexpr std::size_t PACK_ID_MAX = 19;

using handler_support::body_field;
// A folder path of the request: cut at 256 bytes and, when it does not begin with "/",
// given one in front (cut at 257).
std::string request_path(xml& request, const char* command, const char* name = "path");
// The whole content of the request's attachment of that type. 1 when it is not named or not
// one of the engine's temporary files (ENGINE_ATTACHMENT_MISSING), or cannot be read (or is
// larger than a header may be).
[[nodiscard]] int read_attachment_text(xml& request, const char* type, std::string& out);

// A cursor on an open coffer's "coffer" element, closed with the object.
class CofferCursor {
public:
    CofferCursor() = default;
    ~CofferCursor();
    CofferCursor(const CofferCursor&) = delete;
    CofferCursor& operator=(const CofferCursor&) = delete;
    unsigned short* out() { return &cursor_; }
    unsigned short get() const { return cursor_; }

private:
    unsigned short cursor_ = xml::NO_CURSOR;
};

// The requester's open coffer as a pack or folder command works on it, and the element of
// its catalog that the command names (null until found).
struct CofferRequest {
    std::string coffer_id;
    std::string user_id;
    CofferCursor coffer;
    xml::node* element = nullptr;
};

// The start of a command: the request's coffer and user ids and a cursor on the open coffer
// (lookup_coffer). 1 after a refusal.
[[nodiscard]] int open_coffer(xml& request, xml& response, unsigned short return_cursor, CofferRequest& out);
// The start of a command on one element: the coffer opened and the element that the body's
// "pack_id" names found, only of that "pack_type" when type is not null (missing:
// ENGINE_NO_DIRECTORY for a folder, ENGINE_NO_PACK otherwise). With wanted ('r' or 'w') the
// user must have that right on the element (ENGINE_NO_RIGHT); with 0 the caller checks it,
// after the destination. 1 after a refusal.
[[nodiscard]] int open_element(xml& request, xml& response, unsigned short return_cursor, const char* command,
                               const char* type, char wanted, CofferRequest& out);
// A destination path of the request: a folder of the catalog (else refuse_not_a_folder)
// where the user may write (ENGINE_NO_RIGHT). The request names the folder by its last id
// only: path becomes that folder's full path as the catalog holds it, and the right is asked
// along it, so a path that leaves out an enclosing folder passes no right. 1 after a refusal.
[[nodiscard]] int check_destination(xml& response, unsigned short return_cursor, const CofferRequest& on,
                                    std::string& path);

// The coffer's catalog element and the element with that id in it (any type); null when
// absent.
xml::node* catalog_of(unsigned short coffer_cursor);
xml::node* find_element(unsigned short coffer_cursor, const std::string& pack_id);
// The same, only when the element is of that "pack_type".
xml::node* find_element(unsigned short coffer_cursor, const std::string& pack_id, const char* type);

// Deletes these elements of the catalog in one pass.
void delete_elements(unsigned short coffer_cursor, const std::unordered_set<const xml::node*>& doomed);

// Whether the user has the right ('r' or 'w') on the element (its id at its path).
bool may(const std::string& coffer_id, const std::string& user_id, const xml::node* element, char wanted);
// Whether the user has the right on the folder a destination path names: its last
// component is the folder's id, what lies before the last "/" its path ("/": the top).
bool may_use_folder(const std::string& coffer_id, const std::string& user_id, const std::string& path,
                    char wanted);

// ENGINE_NO_DIRECTORY for a destination that is not a folder path: the catalog is saved and the user's
// view attached first, so the client can catch up with what changed under it.
int refuse_not_a_folder(xml& response, unsigned short return_cursor, unsigned short coffer_cursor,
                        const std::string& coffer_id, const std::string& user_id);

// Saves a changed catalog and attaches the user's view ("coffer_catalog"). A failed save
// answers with its code (the catalog stays modified and is written with the next save).
[[nodiscard]] int save_and_attach(xml& response, unsigned short return_cursor, unsigned short coffer_cursor,
                                  const std::string& coffer_id, const std::string& user_id);
// The end of a change of the coffer's catalog: marked modified, then save_and_attach.
[[nodiscard]] int save_change(xml& response, unsigned short return_cursor, const CofferRequest& on);
// Attaches the store catalog ("store_catalog"), whose free space a pack write or delete
// changed. A failure is traced; the change stands.
void attach_store_catalog(xml& response);

// The "size" of an element as a 64-bit number (0 when absent or not a number).
uint64_t element_size(const xml::node* element);

// A backup run's replay of its list: while one is open, the replayed commands change the
// catalog in memory only (no save, no view, no mailbox item, no store catalog attached) and
// the pack files they delete are only noted. finish() writes the catalog once, then deletes
// the noted files (never before the catalog that no longer names them is on disk) and tells
// the other sessions once. Without finish() (no open coffer) nothing was changed.
class CatalogBatch {
public:
    CatalogBatch();
    ~CatalogBatch();
    CatalogBatch(const CatalogBatch&) = delete;
    CatalogBatch& operator=(const CatalogBatch&) = delete;
    // 0, or 1 with the catalog write's code (the noted files are then kept: wasted space).
    [[nodiscard]] int finish(unsigned short coffer_cursor, const std::string& coffer_id);
};
bool catalog_batch_open();
// Deletes a pack file of an element that a saved catalog no longer names; inside a batch
// only once the batch's catalog is written.
void delete_pack_file(const std::string& store_file_name);

}  // namespace StoreModule
