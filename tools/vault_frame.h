// The frame of every `cofferette-tool vault` command: its options, the password (standard
// input or a file, never the command line), the engine started on the store and the user
// logged in through the client, one thing done, then logout and engine stop on every path.
// Message boxes of the layers below are collected and printed once, beside the error.
#pragma once

#include "client/session.h"
#include "core/secret.h"

#include <functional>
#include <string>
#include <vector>

namespace vault {

// What a command's exit status tells a script (--help promises them).
enum ExitStatus : int {
    EXIT_DONE = 0,
    EXIT_FAILED = 1,  // refused or failed, after an "error ..." line
    EXIT_USAGE = 2,   // the command line itself is wrong; nothing was done
    // Done, but part of it left undone on purpose and said what: a restore that kept newer
    // local files, a backup that skipped entries, a put that refused a name, a get that
    // skipped a folder.
    EXIT_PARTIAL = 3,
    EXIT_INTERRUPTED = 130,  // stopped by Ctrl-C (SIGINT)
};

struct Options {
    std::string command;
    std::vector<std::string> args;        // the words that are no option, in order
    std::vector<std::string> containers;  // --container, in order
    std::string login;                    // --login
    std::string password_file;            // --password-file; empty: standard input
    std::string new_password_file;        // --new-password-file (passwd); empty: standard input
    std::string name;                     // --name (create: the holder's and user's name)
    std::string to;                       // --to (put: the destination folder)
    int compress = 1;                     // --compress 0|1|2 (stored, PPMd, LZSS)
    bool timings = false;                 // --timings
    bool quiet = false;                   // --quiet: no progress lines
    bool match_case = false;              // --case (find)
    bool overwrite = false;               // --overwrite (get: replace files that exist)
    bool replace_newer = false;           // --replace-newer (restore: replace newer local files)
    bool remove_unavailable = false;      // --remove-unavailable
    bool accept_loss = false;             // --accept-loss: open from older copies when the newest is away
    bool remove_unreferenced = false;     // --remove-unreferenced (check)
};

// Reads the words after "vault". 0, or 2 after a usage line for a word it does not know.
[[nodiscard]] int parse_options(const std::vector<std::string>& words, Options& out);

// "cofferette-tool vault: TEXT (see --help)" for a command line that cannot be run.
// Returns EXIT_USAGE.
int usage_error(const std::string& text);

// Ctrl-C asks the running command to stop at its next cancel point (a second one ends the
// process); a file-size limit gives a write error instead of killing the process.
void watch_signals();
// True once Ctrl-C was pressed.
bool interrupted();

// The password: the first line of the password file or of standard input; on a terminal
// it is asked for on standard error without echo, twice for a new password. An empty one
// is refused, and so is a password file that its group or others may read. 0, or the exit
// status after the message: EXIT_USAGE for that file, else EXIT_FAILED.
[[nodiscard]] int read_password(const Options& options, Secret& password, bool new_password = false);

// The user login name of the last login ("Login" profile); empty when there is none.
std::string last_login();
// Records the login name as the last login, keeping the rest of the profile.
void remember_login(const std::string& login);

// Takes the message boxes of the layers below (printed later by report or flush_notes)
// and answers each as a user who changes nothing would: No, Cancel or Abort. The one
// exception is a container the engine cannot reach at the start: it is dropped from the
// store when the command says so (--remove-unavailable, or "containers remove" naming it),
// with a note; otherwise the start stops with a message naming it and both ways out.
void collect_messages();
// True when the container that "containers remove" names could not be reached at the
// start and was dropped from the store then.
bool removed_at_start();
// Prints the collected messages to standard error ("note: ...") and forgets them.
void flush_notes();
// Forgets the collected messages that the command prints in its own words.
void drop_notes(const std::function<bool(const std::string&)>& already_told);

// Prints the collected messages that do not repeat it, then "error N: TEXT" for the last
// error (subject fills the text's "%s" or follows it). Returns 1.
int report(const std::string& subject = {});
// "error N: TEXT" with a text already made (its placeholders filled). Returns 1.
int report_with(int code, const std::string& shown);
// "error: TEXT" for a failure that has no code of the system. Returns 1.
int report_text(const std::string& text);
// The vault's temporary folder: the private base made the folder temporary names go in.
// When no private base can be had, says which folder is in the way and whose it is.
int use_temp_base(std::string& base);

// The primary container: the --container given (the container folder itself or the folder
// that holds it, CONTAINER_FOLDER_NAME), else the "PrimaryContainer" setting. Empty after a
// usage error (its status in status) when there is none.
std::string primary_container(const Options& options, int& status);

// The login name and the password of the open session (empty without one).
const std::string& session_login();
Secret& session_password();

// One logged-in session on the store, for the length of one command.
class Session {
public:
    Session() = default;
    ~Session();  // logout and engine stop
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Checks the store files, configures and starts the engine, logs in and opens the
    // catalog, current coffer and user and the object cache. With need_key a coffer key
    // that cannot be read from the key file is an error (the packs' titles and contents
    // would not open). 0, or 1 after a report.
    [[nodiscard]] int open(const Options& options, bool need_key = true);

private:
    // The command's client session: closed (logout and engine stop) and then ended.
    DataMan::Session client_;
};

}  // namespace vault
