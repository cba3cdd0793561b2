#include "tools/vault_frame.h"

#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/setup_checks.h"
#include "client/store_start.h"
#include "codec/settings.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_base_problem.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/text_table.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tools/key_argument.h"
#include "tools/tool_error.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace vault {
namespace {

constexpr std::size_t PASSWORD_FILE_MAX = 4096;
constexpr std::size_t PASSWORD_PROMPT_MAX = 1024;
// How long a command waits for a store that another program holds.
constexpr int LOCK_WAIT_SECONDS = 5;
constexpr const char* LOGIN_PROFILE = "Login";

std::vector<std::string> g_messages;
// The logged-in user and the password the session was opened with (a password change
// needs the old one).
std::string g_session_login;
Secret g_session_password;
volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int) {
    g_interrupted = 1;
    // A second Ctrl-C ends the process at once.
    std::signal(SIGINT, SIG_DFL);
}

bool cancel_requested() {
    return g_interrupted != 0;
}

// The containers the start could not reach, and what the command lets it do with them.
struct Unavailable {
    bool drop_all = false;             // --remove-unavailable
    std::string drop_folder;           // the container "containers remove" names
    std::string pending;               // answered "ignore": the question of the drop follows
    std::vector<std::string> dropped;  // dropped from the store at this start
    std::vector<std::string> stopped;  // the start stopped on them
    bool accept_loss = false;          // --accept-loss
    bool reuse = false;                // --reuse
};
Unavailable g_unavailable;

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder a message of one placeholder names, when the text is that message; else empty.
std::string folder_in(int id, const std::string& text) {
    const std::string form(tr(id));
    const std::size_t at = form.find("%s");
    if (at == std::string::npos) return {};
    const std::string head = form.substr(0, at);
    const std::string tail = form.substr(at + 2);
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

// Whether the text is the message, whatever its placeholders hold.
bool has_form(int id, const std::string& text) {
    const std::string form(tr(id));
    const std::size_t first = form.find("%s");
    const std::size_t last = form.rfind("%s");
    if (first == std::string::npos) return text == form;
    const std::string head = form.substr(0, first);
    const std::string tail = form.substr(last + 2);
    return text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The engine asks whether to go on from older copies, losing what only the newest held.
bool loss_question(const std::string& text) {
    return !folder_in(TEXT_NEWER_COPY_MISSING, text).empty() || has_form(TEXT_NEWEST_COPY_DAMAGED, text) ||
           has_form(TEXT_NEWEST_COPY_DAMAGED_ALONE, text) || has_form(TEXT_NEWEST_COPY_MISSING, text) ||
           has_form(TEXT_NEWEST_COPY_MISSING_ALONE, text) || has_form(TEXT_NEWEST_COPIES_LOST, text);
}

// Which of the files a loss question names have a whole older copy left: all of them, none,
// or some. Only those can be opened from the older copies; the rest are lost.
enum class WholeLeft { all, none, some };
WholeLeft whole_copies_left(const std::string& text) {
    if (has_form(TEXT_NEWEST_COPY_DAMAGED_ALONE, text) || has_form(TEXT_NEWEST_COPY_MISSING_ALONE, text))
        return WholeLeft::none;
    if (!has_form(TEXT_NEWEST_COPIES_LOST, text)) return WholeLeft::all;
    bool with = false;
    bool without = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (has_form(TEXT_LOST_COPY_DAMAGED_ALONE, line) || has_form(TEXT_LOST_COPY_MISSING_ALONE, line))
            without = true;
        else if (has_form(TEXT_LOST_COPY_DAMAGED, line) || has_form(TEXT_LOST_COPY_MISSING, line))
            with = true;
        else if (has_form(TEXT_LOST_COPIES_MORE, line))
            with = without = true;  // files not named: either may be among them
        at = end + 1;
    }
    return !without ? WholeLeft::all : with ? WholeLeft::some : WholeLeft::none;
}

// The folder the engine's "not available" question names; empty for any other text.
std::string unavailable_folder(const std::string& text) {
    return folder_in(TEXT_CONTAINER_UNAVAILABLE, text);
}

// A container the engine cannot reach: dropped when the command says so, else the start
// stops (and the command reports it with both ways out).
int answer_unavailable(const std::string& folder) {
    if (g_unavailable.drop_all ||
        (!g_unavailable.drop_folder.empty() &&
         without_trailing_slash(folder) == without_trailing_slash(g_unavailable.drop_folder))) {
        g_unavailable.pending = folder;
        return ID_IGNORE;
    }
    g_unavailable.stopped.push_back(folder);
    return ID_ABORT;
}

// A command line tool has nobody to ask: every question gets the answer that changes
// nothing (a failed write is not retried), but for an unreachable container (above).
int collect_message_box(const std::string& text, const std::string&, unsigned flags) {
    if ((flags & 0xF) == MB_ABORTRETRYIGNORE) {
        const std::string folder = unavailable_folder(text);
        if (!folder.empty()) return answer_unavailable(folder);
    }
    if ((flags & 0xF) == MB_YESNO && !g_unavailable.pending.empty() &&
        text == tr_format(TEXT_CONTAINER_REMOVE, g_unavailable.pending)) {
        std::fprintf(stderr, "note: the container %s is not available: it is removed from the store\n",
                     tool::printable(g_unavailable.pending).c_str());
        g_unavailable.dropped.push_back(g_unavailable.pending);
        g_unavailable.pending.clear();
        return ID_YES;
    }
    // Only older copies are left: they are opened as they are only when the command says so,
    // else read-only. Either way the user is told at once.
    if ((flags & 0xF) == MB_YESNO && loss_question(text)) {
        std::fprintf(stderr, "note: %s\n", tool::printable_lines(text).c_str());
        const WholeLeft left = whole_copies_left(text);
        const char* opened = left == WholeLeft::all ? "from the older copies"
                             : left == WholeLeft::none
                                 ? "without the files named, as no whole copy of them is left"
                                 : "from the older copies where a whole one is left, and "
                                   "without the other files named";
        if (g_unavailable.accept_loss)
            std::fprintf(stderr, "note: --accept-loss: the store is opened %s\n", opened);
        else
            std::fprintf(stderr,
                         "note: the store is open read-only (--accept-loss opens it %s, losing what only the "
                         "newest held)\n",
                         opened);
        return g_unavailable.accept_loss ? ID_YES : ID_NO;
    }
    // A folder that left the store is taken back only when the command says so.
    if ((flags & 0xF) == MB_YESNO && !folder_in(TEXT_CONTAINER_LEFT_REUSE, text).empty()) {
        std::fprintf(stderr, "note: %s\n", tool::printable_lines(text).c_str());
        if (!g_unavailable.reuse)
            std::fprintf(stderr,
                         "note: the folder is left as it is (--reuse takes it back into the store)\n");
        return g_unavailable.reuse ? ID_YES : ID_NO;
    }
    g_messages.push_back(text);
    switch (flags & 0xF) {
        case MB_YESNO:
            return ID_NO;
        case MB_ABORTRETRYIGNORE:
            return ID_ABORT;
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return ID_CANCEL;
        default:
            return ID_OK;
    }
}

int usage(const std::string& word) {
    return usage_error("unknown or incomplete option " + word);
}

// One line typed on the terminal without echo, the prompt on standard error. False when
// the input ends or Ctrl-C is pressed.
bool prompt_line(const char* prompt, Secret& line) {
    line.clear();
    // Room for the longest line up front: a growing buffer would leave copies behind.
    line.str().reserve(PASSWORD_PROMPT_MAX);
    // Echo goes off before the prompt shows, so nothing typed after it is echoed; what was
    // typed ahead is kept.
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        (void)::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    bool ended = false;
    for (;;) {
        // A Ctrl-C that comes between two reads would not interrupt the next one: the wait
        // for a key looks at the flag every quarter second.
        if (g_interrupted) {
            ended = true;
            break;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 250);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        char c = 0;
        const ssize_t got = ready < 0 ? -1 : ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        if (c == '\n') break;
        if (line.size() < PASSWORD_PROMPT_MAX) line.str().push_back(c);
    }
    if (terminal) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (ended) std::fputc('\n', stderr);
    if (!line.empty() && line.view().back() == '\r') line.resize(line.size() - 1);
    return !ended;
}

// The folder of the main store's container that "containers remove ID_OR_FOLDER" names;
// empty when the command is another or names none.
std::string container_to_remove(const Options& options, xml& catalog) {
    if (options.command != "containers" || options.args.size() != 2 || options.args[0] != "remove") return {};
    const std::string& given = options.args[1];
    const std::string folder = absolute_folder(given);
    const xml::node* store = xml_nodes::find_by_child(catalog.root(), "store", "store_id", MAIN_STORE_ID);
    for (const xml::node* c : xml_nodes::children(store, "container")) {
        const std::string path = without_trailing_slash(xml_nodes::child_text(c, "path"));
        if (given == xml_nodes::attribute(c, "__id__") || folder == path ||
            folder + "/" + CONTAINER_FOLDER_NAME == path)
            return path;
    }
    return {};
}

// The start stopped on containers it could not reach: each is named with the two ways on.
int report_unavailable() {
    flush_notes();
    for (const std::string& folder : g_unavailable.stopped)
        std::fprintf(stderr,
                     "error: the container %s is not available. Reconnect it and run the command again, "
                     "or remove it from the store: \"cofferette-tool vault containers remove %s\", or any "
                     "command with --remove-unavailable\n",
                     tool::printable(folder).c_str(), tool::printable(folder).c_str());
    return 1;
}

}  // namespace

bool removed_at_start() {
    for (const std::string& d : g_unavailable.dropped)
        if (!g_unavailable.drop_folder.empty() &&
            without_trailing_slash(d) == without_trailing_slash(g_unavailable.drop_folder))
            return true;
    return false;
}

int parse_options(const std::vector<std::string>& words, Options& out) {
    out = Options{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool has_value = i + 1 < words.size();
        if (w == "--timings") {
            out.timings = true;
        } else if (w == "--quiet" || w == "-q") {
            out.quiet = true;
        } else if (w == "--case") {
            out.match_case = true;
        } else if (w == "--overwrite") {
            out.overwrite = true;
        } else if (w == "--replace-newer") {
            out.replace_newer = true;
        } else if (w == "--remove-unavailable") {
            out.remove_unavailable = true;
        } else if (w == "--accept-loss") {
            out.accept_loss = true;
        } else if (w == "--reuse") {
            out.reuse = true;
        } else if (w == "--remove-unreferenced") {
            out.remove_unreferenced = true;
        } else if (w == "--container" || w == "--login" || w == "--password-file" || w == "--name" ||
                   w == "--to" || w == "--compress" || w == "--new-password-file") {
            if (!has_value) return usage(w);
            const std::string& value = words[++i];
            if (w == "--container")
                // A relative folder would name another place once the engine stores it.
                out.containers.push_back(value.empty() ? value : absolute_folder(value));
            else if (w == "--login")
                out.login = value;
            else if (w == "--password-file")
                out.password_file = value;
            else if (w == "--new-password-file")
                out.new_password_file = value;
            else if (w == "--name")
                out.name = value;
            else if (w == "--to")
                out.to = value;
            else if (value == "0" || value == "1" || value == "2")
                out.compress = value[0] - '0';
            else
                return usage(w + " " + value);
        } else if (w == "--password") {
            std::fprintf(stderr,
                         "cofferette-tool vault: a password on the command line can be read by every "
                         "local user; type it when asked, or give it on standard input or with "
                         "--password-file\n");
            return EXIT_USAGE;
        } else if (w.size() > 1 && w[0] == '-' && w != "--help" && w != "-h") {
            return usage(w);
        } else if (out.command.empty()) {
            out.command = w;
        } else {
            out.args.push_back(w);
        }
    }
    return 0;
}

int usage_error(const std::string& text) {
    flush_notes();
    std::fprintf(stderr, "cofferette-tool vault: %s (see --help)\n", tool::printable(text).c_str());
    return EXIT_USAGE;
}

void watch_signals() {
    g_interrupted = 0;
    struct sigaction interrupt {};
    interrupt.sa_handler = &on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    // No SA_RESTART: a password prompt waiting for a key must see the interrupt.
    (void)::sigaction(SIGINT, &interrupt, nullptr);
    // Past a file-size limit a write fails with EFBIG, which is reported with the file's
    // name, instead of the signal ending the process half-way.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() {
    return g_interrupted != 0;
}

// The first bytes of a password file. A file that its group or others may read gives the
// password away: it is refused before a byte is read, judged by the file opened (not by its
// name, which could change in between). 0, EXIT_FAILED after a report, or EXIT_USAGE.
int read_password_file(const std::string& file, Secret& text) {
    FileHandle fd = INVALID_FILE_HANDLE;
    struct stat st {};
    if (file_open(fd, file, FILE_OPEN_READ)) return report(file);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file_close(fd);
        set_last_error(ERR_OPEN);
        return report(file);
    }
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        file_close(fd);
        flush_notes();
        std::fprintf(stderr,
                     "cofferette-tool vault: the password file %s can be read by others (mode %04o); "
                     "make it readable by its owner alone (chmod 600 %s)\n",
                     tool::printable(file).c_str(), static_cast<unsigned>(st.st_mode & 07777),
                     tool::printable(file).c_str());
        return EXIT_USAGE;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size) < PASSWORD_FILE_MAX
                                 ? static_cast<std::size_t>(st.st_size)
                                 : PASSWORD_FILE_MAX;
    text.str().resize(size);
    const int failed = size > 0 && file_read(fd, text.str().data(), size);
    file_close(fd);
    return failed ? report(file) : 0;
}

int read_password(const Options& options, Secret& password, bool new_password) {
    password.clear();
    Secret text;
    const bool from_input = options.password_file.empty() || options.password_file == "-";
    if (from_input && ::isatty(STDIN_FILENO)) {
        const std::string who =
            options.login.empty() ? std::string() : " for " + tool::printable(options.login);
        const std::string first = (new_password ? "New password" : "Password") + who + ": ";
        if (!prompt_line(first.c_str(), text)) {
            std::fprintf(stderr, "error: %s\n", g_interrupted ? "interrupted" : "no password typed");
            return EXIT_FAILED;
        }
        if (new_password && !text.empty()) {
            Secret again;
            if (!prompt_line("Type it again: ", again)) {
                std::fprintf(stderr, "error: %s\n", g_interrupted ? "interrupted" : "no password typed");
                return EXIT_FAILED;
            }
            if (again.view() != text.view()) {
                std::fprintf(stderr, "error: the two passwords differ; nothing was changed\n");
                return EXIT_FAILED;
            }
        }
    } else if (from_input) {
        if (!tool::read_input_line(text)) {
            std::fprintf(stderr, "error: no password on standard input\n");
            return EXIT_FAILED;
        }
    } else if (const int status = read_password_file(options.password_file, text)) {
        return status;
    }
    password.assign(text.view().substr(0, text.view().find_first_of("\r\n")));
    if (password.empty()) {
        std::fprintf(stderr, "error: the password is empty\n");
        return EXIT_FAILED;
    }
    return 0;
}

std::string last_login() {
    const LastErrorGuard keep;
    xml profile;
    std::string login;
    if (settings_load_xml(LOGIN_PROFILE, profile, "login_profile") == 0)
        login = xml_nodes::text_of(xml_nodes::at(profile, "login_profile/last_login/user_login_name"));
    return login;
}

void remember_login(const std::string& login) {
    const LastErrorGuard keep;
    xml profile;
    if ((settings_load_xml(LOGIN_PROFILE, profile, "login_profile") != 0 || !profile.root()) &&
        profile.create(nullptr, "login_profile"))
        return;
    if (xml_nodes::text_of(xml_nodes::at(profile, "login_profile/last_login/user_login_name")) != login &&
        profile.set_text(0, "login_profile/last_login/user_login_name", login.c_str()) == 0)
        (void)settings_save_xml(LOGIN_PROFILE, profile);
}

void collect_messages() {
    register_text_table();
    g_messages.clear();
    g_unavailable = Unavailable{};
    ui_hooks().message_box = &collect_message_box;
    client_host().cancel_requested = &cancel_requested;
}

void drop_notes(const std::function<bool(const std::string&)>& already_told) {
    std::erase_if(g_messages, already_told);
}

void flush_notes() {
    for (const std::string& m : g_messages)
        std::fprintf(stderr, "note: %s\n", tool::printable_lines(m).c_str());
    g_messages.clear();
}

namespace {

// The collected messages but those that only say again what the error line says, or say no
// more than that something failed.
void flush_notes_beside(int code, const std::string& shown) {
    const std::string own(tr(code));
    const std::string generic(tr(ERR_FAILED));
    for (const std::string& m : g_messages)
        if (m != own && m != shown && m != generic)
            std::fprintf(stderr, "note: %s\n", tool::printable_lines(m).c_str());
    g_messages.clear();
}

}  // namespace

int report(const std::string& subject) {
    const int code = last_error_or(ERR_FAILED);
    flush_notes_beside(code, tr_format(code, subject));
    set_last_error(code);
    return tool::report_failure(subject);
}

int report_with(int code, const std::string& shown) {
    flush_notes_beside(code, shown);
    std::fprintf(stderr, "error %d: %s\n", code, tool::printable(shown).c_str());
    set_last_error(code);
    return 1;
}

int report_text(const std::string& text) {
    flush_notes();
    std::fprintf(stderr, "error: %s\n", tool::printable(text).c_str());
    return EXIT_FAILED;
}

int use_temp_base(std::string& base) {
    if (get_system_temp_dir(base)) return report_with(last_error_or(ERR_FAILED), temp_base_problem_text());
    return set_temp_dir(base) ? report(base) : 0;
}

std::string primary_container(const Options& options, int& status) {
    status = EXIT_DONE;
    if (options.containers.size() > 1) {
        status = usage_error("give one --container (the primary container) for this command");
        return {};
    }
    if (!options.containers.empty()) return container_folder(options.containers[0]);
    std::u16string setting;
    if (settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, setting) == 0 && !setting.empty())
        return container_folder(utf16_to_utf8(setting));
    status =
        usage_error("which store? give --container DIR (there is no \"PrimaryContainer\" setting either)");
    return {};
}

// The message made from the text while the command ran is the error, under the code; without
// one, the usual report of the subject.
int report_collected(int text_id, int code, const std::string& subject) {
    const std::string form(tr(text_id));
    const std::string head = form.substr(0, form.find("%s"));
    for (auto m = g_messages.begin(); m != g_messages.end(); ++m) {
        if (m->compare(0, head.size(), head) != 0) continue;
        const std::string shown = *m;
        g_messages.erase(m);
        return report_with(code, shown);
    }
    return report(subject);
}

// The folder given left the store: the engine's message, which names the store's containers
// and the way back, is the error.
int report_left_store() {
    return report_collected(TEXT_CONTAINER_LEFT_STORE, TEXT_CONTAINER_LEFT_STORE, {});
}

// Why the engine did not start on the store.
int report_start_failure(const std::string& primary) {
    if (get_last_error() == TEXT_CONTAINER_LEFT_STORE) return report_left_store();
    if (get_last_error() == ERR_LOCK)
        return report_text("the store in " + primary +
                           " is in use by another program (the desktop or another vault command); "
                           "try again once it has finished");
    return g_unavailable.stopped.empty() ? report(primary) : report_unavailable();
}

// Why the login was refused; a lock after failed logins ends by itself: the login's own
// message, which says until when, is the error.
int report_login_failure(const std::string& login) {
    if (get_last_error() != ENGINE_USER_SUSPENDED || !DataMan::login_locked_until()) return report(login);
    return report_collected(TEXT_LOGIN_LOCKED_UNTIL, ENGINE_USER_SUSPENDED, login);
}

// While another program holds the store, the start tries again for a few seconds.
std::function<bool()> wait_for_store() {
    const std::time_t deadline = std::time(nullptr) + LOCK_WAIT_SECONDS;
    auto told = std::make_shared<bool>(false);
    return [deadline, told] {
        g_messages.clear();
        if (std::time(nullptr) >= deadline || g_interrupted) return false;
        if (!*told) std::fprintf(stderr, "waiting for the store, which another program is using...\n");
        *told = true;
        const timespec pause{0, 300 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        return true;
    };
}

const std::string& session_login() {
    return g_session_login;
}

Secret& session_password() {
    return g_session_password;
}

int Session::open(const Options& given, bool need_key) {
    Options options = given;
    if (options.login.empty()) options.login = last_login();
    if (options.login.empty())
        return usage_error("give the login name with --login NAME (no earlier login to take it from)");
    int status = EXIT_DONE;
    const std::string primary = primary_container(options, status);
    if (primary.empty()) return status;
    Secret password;
    // The store is looked for before the password is asked for. A folder without a store
    // catalog, whose store no copy stands in for, is no store at all: that is said of the
    // folder given, not of a file inside it.
    std::string holder, subject;
    if (check_store_files(primary, holder, subject)) {
        const std::string catalog_file = store_file_path(primary, store_catalog_file_name());
        if (catalog_file.empty() || !path_exists(catalog_file))
            return report_text("no store was found in " + primary + " (neither it nor its \"" +
                               CONTAINER_FOLDER_NAME + "\" folder holds a store catalog)");
        return report(subject);
    }
    if (const int status = read_password(options, password)) return status;
    // No store accepts a longer password; the login would refuse it too.
    if (check_password_fits(password.view()))
        return report_with(TEXT_PASSWORD_TOO_LONG, password_rule_message(TEXT_PASSWORD_TOO_LONG));
    g_unavailable.drop_all = options.remove_unavailable;
    g_unavailable.accept_loss = options.accept_loss;
    g_unavailable.reuse = options.reuse;
    {
        // The container "containers remove" names, as the store's catalog lists it.
        xml catalog;
        if (StoreHandler::load_catalog_for_start(primary, catalog) == 0)
            g_unavailable.drop_folder = container_to_remove(options, catalog);
    }
    std::string base;
    if (use_temp_base(base)) return EXIT_FAILED;
    DataMan::OpenStep failed = DataMan::OpenStep::NONE;
    const int opened = client_.open({primary, holder, FIRST_STORE_COFFER}, options.login, password, &failed,
                                    wait_for_store());
    if (opened && failed == DataMan::OpenStep::START) return report_start_failure(primary);
    if (opened && failed == DataMan::OpenStep::LOGIN) return report_login_failure(options.login);
    remember_login(options.login);
    g_session_login = options.login;
    g_session_password.assign(password.view());
    if (opened) return report();
    // Without the key every title reads as nothing: an empty listing would hide the damage.
    if (need_key && !DataMan::has_coffer_key())
        return report_text("the coffer key cannot be read: the key file of " + options.login +
                           " is missing or damaged in every container, or does not open with this password "
                           "(\"vault check\" tells which)");
    return 0;
}

Session::~Session() {
    g_session_password.clear();
    g_session_login.clear();
    client_.close();
}

}  // namespace vault
