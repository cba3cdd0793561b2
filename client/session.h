// The client session object, and the session operations: login and logout, the keep-alive
// ping, the password change, the server time and the holder, the current coffer and user
// with their lists, and the export of a key file.
#pragma once

#include "core/secret.h"
#include "core/time_value.h"
#include "core/xml_document.h"

#include <functional>
#include <memory>
#include <string>

namespace DataMan {

struct SessionState;

// Everything the data manager knows of one run of the program lives in its session: the
// engine it started, the login's ids and request counter, the client document with its
// bookmarks, the selections and the coffer key. Making one makes it the current session,
// which every DataMan operation works on; when it goes, the one it replaced is current
// again (sessions end in the reverse order of their making). It logs out and stops the
// engine it started as it goes, so nothing of it outlives it. While no session has been
// made the operations work on the process's own, which nothing else shares.
// The store a session opens: its primary container, the holder's name its files carry
// (store_start) and the program's name, which names the engine's home folder.
struct SessionStore {
    std::string primary;
    std::string holder;
    std::string program;
};

// The step at which opening a session stopped.
enum class OpenStep { NONE, START, LOGIN, SELECTIONS };

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the session on the store in the one order every front end follows: the engine
    // configured for the store and started (start), the login with its credentials
    // (log_in), then the four selections the windows and commands work on (open_selections).
    // The desktop asks for the login between the steps and calls them one by one. failed,
    // when given, names the step that stopped; retry is start's. 0, or 1 with that step's
    // code.
    [[nodiscard]] int open(const SessionStore& store, const std::string& login, const Secret& password,
                           OpenStep* failed = nullptr, const std::function<bool()>& retry = {});
    // The engine configured for the store and started. While another program holds the
    // store, retry (when given) is asked whether to try again: it waits, and says no once
    // it has waited long enough. 0, or 1 with the code (ERR_LOCK for a store still in use).
    [[nodiscard]] int start(const SessionStore& store, const std::function<bool()>& retry = {});
    // The catalog, the current coffer and user and the object cache.
    [[nodiscard]] int open_selections();
    // Logs out (the selections close with the login) and stops the engine this session
    // started; the session may be opened again.
    void close();

private:
    class MadeCurrent;
    friend SessionState& session_state();
    std::unique_ptr<SessionState> state_;
    Session* previous_;
};

// Logs in (a held session is logged out first). 0, or 1 with the code after one message; a
// password longer than the engine keeps is refused before anything is sent.
[[nodiscard]] int login(const std::string& user_login_name, const Secret& password,
                        const std::string& coffer_login_name);
// Logs in as login_name to the coffer of the store with the credentials the engine is
// given for it: the names and the password before the login, the user's id after it. A
// refusal was shown (login). 0, or 1 with the code.
[[nodiscard]] int log_in(const std::string& login_name, const Secret& password);
// When the last login was refused because of failed logins before it: when that lock ends
// (UTC). 0 for any other outcome.
Timestamp login_locked_until();
// Ends the local session whatever the engine answers.
void logout();
// Sends "ping" and applies what its response carries; no message, no result.
void ping();
// 0, or 1 with the code after the builder's message; the held key is unchanged. A new
// password of the wrong length is refused first (the length rule of setup_checks). After a
// change the engine's credentials hold the new password.
[[nodiscard]] int modify_user_password(const Secret& old_password, const Secret& new_password);

bool is_logged_in();
// The engine's clock now ("date shorttime"); empty when logged out.
std::string format_server_time();
int server_time_offset();
[[nodiscard]] int get_holder_name(std::string& out);

[[nodiscard]] int open_cur_coffer();
bool close_cur_coffer();
bool is_cur_coffer_open();
[[nodiscard]] int open_cur_user();
void close_cur_user();
bool is_cur_user_open();

[[nodiscard]] int get_cur_coffer_id(std::string& out);
[[nodiscard]] int get_cur_coffer_client_name(std::string& out);
[[nodiscard]] int get_cur_user_id(std::string& out);
[[nodiscard]] int get_cur_user_login_name(std::string& out);
[[nodiscard]] int get_cur_user_name(std::string& out);

[[nodiscard]] int build_user_list(xml& target);
[[nodiscard]] int build_coffer_list(xml& target);
[[nodiscard]] int copy_login_list(xml& target);

// Writes a key file of the coffer: into the folder (named by the login name and
// ".CofferetteKey") or at the path itself when its last component has an extension.
// 1 with ERR_BAD_PARAMETER for a missing login name or a key that is not 32 characters, ERR_BAD_DATA when
// the file cannot be written (after a message).
[[nodiscard]] int export_key_file(const std::string& coffer_login_name, const std::string& path,
                                  const Secret& key, const Secret& password);

}  // namespace DataMan
