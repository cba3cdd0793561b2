// Copies of the objects the client document caches (coffers, users, rights, the store
// catalog), handed to the administration dialogs by the root of the caller's document.
#pragma once

#include "client/client_document.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

namespace DataMan {

// Fills the document by the name of its root: "coffer", "user_list", "user",
// "coffer_list", "coffers", "store_catalog", "store" or "user_rights" (the key, where
// there is one, is read from the document itself). 0 also when nothing matched (the
// document is then left as it was; a "store" becomes an empty "store"); 1 with ERR_OPEN
// when the object cache is closed.
[[nodiscard]] int get_cached_object(xml& target);

// The target becomes a "user_list" of the coffer the bookmark stands on, or a
// "coffer_list" of the user it stands on (the bookmark must be open).
[[nodiscard]] int copy_user_list(xml& target, Bookmark coffer);
[[nodiscard]] int copy_coffer_list(xml& target, Bookmark user);

// A user of the current coffer as DataMan::build_user_list gives it.
struct CofferUser {
    std::string id;
    std::string login_name;
    std::string user_name;
    std::string name;  // the record's plain "name", where an older list carries no user name
};
// The current coffer's users; none when the coffer slot is closed.
std::vector<CofferUser> coffer_users();

// One login of the current user as DataMan::copy_login_list gives it.
struct LoginRecord {
    std::string local_time;  // as stored
    std::string coffer_login_name;
    std::string client_name;
    int status_code = 0;  // the login's result, a text id
};
// The current user's logins; none when the user slot is closed.
std::vector<LoginRecord> login_records();

}  // namespace DataMan
