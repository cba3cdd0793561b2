#include "tools/vault_frame.h"

#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/setup_checks.h"
#include "client/store_start.h"
#include "codec/settings.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/store/store_handler.h"
#include "tools/key_argument.h"
#include "tools/tool_error.h"

#include <cstdio>
#include <cstdlib>

namespace vault {
namespace {

constexpr std::size_t PASSWORD_FILE_MAX = 4096;

std::vector<std::string> g_messages;

// The containers the start could not reach, and what the command lets it do with them.
struct Unavailable {
    bool drop_all = false;             // --remove-unavailable
    std::string drop_folder;           // the container "containers remove" names
    std::string pending;               // answered "ignore": the question of the drop follows
    std::vector<std::string> dropped;  // dropped from the store at this start
    std::vector<std::string> stopped;  // the start stopped on them
};
Unavailable g_unavailable;

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder the engine's "not available" question names; empty for any other text.
std::string unavailable_folder(const std::string& text) {
    const std::string form(tr(TEXT_CONTAINER_UNAVAILABLE));
    const std::size_t at = form.find("%s");
    if (at == std::string::npos) return {};
    const std::string head = form.substr(0, at);
    const std::string tail = form.substr(at + 2);
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return text.substr(head.size(), text.size() - head.size() - tail.size());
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
    std::fprintf(stderr, "cofferette-tool vault: unknown or incomplete option %s (see --help)\n",
                 tool::printable(word).c_str());
    return 2;
}

// The folder of the main store's container that "containers remove ID_OR_FOLDER" names;
// empty when the command is another or names none.
std::string container_to_remove(const Options& options, xml& catalog) {
    if (options.command != "containers" || options.args.size() != 2 || options.args[0] != "remove") return {};
    const std::string& given = options.args[1];
    const std::string folder = absolute_folder(given);
    const xml::node* store =
        xml_nodes::find_by_child(catalog.root(), "store", "store_id", StoreHandler::MAIN_STORE_ID);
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
        } else if (w == "--overwrite") {
            out.overwrite = true;
        } else if (w == "--replace-newer") {
            out.replace_newer = true;
        } else if (w == "--remove-unavailable") {
            out.remove_unavailable = true;
        } else if (w == "--remove-unreferenced") {
            out.remove_unreferenced = true;
        } else if (w == "--container" || w == "--login" || w == "--password-file" || w == "--name" ||
                   w == "--to" || w == "--compress") {
            if (!has_value) return usage(w);
            const std::string& value = words[++i];
            if (w == "--container")
                // A relative folder would name another place once the engine stores it.
                out.containers.push_back(value.empty() ? value : absolute_folder(value));
            else if (w == "--login")
                out.login = value;
            else if (w == "--password-file")
                out.password_file = value;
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
                         "local user; give it on standard input or with --password-file\n");
            return 2;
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

bool read_password(const Options& options, Secret& password) {
    password.clear();
    Secret text;
    if (options.password_file.empty() || options.password_file == "-") {
        if (!tool::read_input_line(text)) {
            std::fprintf(stderr, "error: no password on standard input\n");
            return false;
        }
    } else if (file_read_all(options.password_file, text.str(), PASSWORD_FILE_MAX)) {
        report(options.password_file);
        return false;
    }
    password.assign(text.view().substr(0, text.view().find_first_of("\r\n")));
    if (password.empty()) {
        std::fprintf(stderr, "error: the password is empty\n");
        return false;
    }
    return true;
}

void collect_messages() {
    register_text_table();
    g_messages.clear();
    g_unavailable = Unavailable{};
    ui_hooks().message_box = &collect_message_box;
}

void flush_notes() {
    for (const std::string& m : g_messages) std::fprintf(stderr, "note: %s\n", tool::printable(m).c_str());
    g_messages.clear();
}

int report(const std::string& subject) {
    int code = get_last_error();
    if (code == 0) code = ERR_FAILED;
    const std::string own(tr(code));
    const std::string shown = tr_format(code, subject);
    const std::string generic(tr(ERR_FAILED));
    for (const std::string& m : g_messages)
        if (m != own && m != shown && m != generic)
            std::fprintf(stderr, "note: %s\n", tool::printable(m).c_str());
    g_messages.clear();
    set_last_error(code);
    return tool::report_failure(subject);
}

int report_with(int code, const std::string& shown) {
    flush_notes();
    std::fprintf(stderr, "error %d: %s\n", code, tool::printable(shown).c_str());
    set_last_error(code);
    return 1;
}

int report_text(const std::string& text) {
    flush_notes();
    std::fprintf(stderr, "error: %s\n", tool::printable(text).c_str());
    return 1;
}

std::string primary_container(const Options& options) {
    if (options.containers.size() > 1) {
        report_text("give one --container (the primary container) for this command");
        return {};
    }
    if (!options.containers.empty()) return container_folder(options.containers[0]);
    std::u16string setting;
    if (settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, setting) == 0 && !setting.empty())
        return container_folder(utf16_to_utf8(setting));
    report_text("no store: give --container DIR (no \"PrimaryContainer\" setting either)");
    return {};
}

int Session::open(const Options& options, bool need_key) {
    if (options.login.empty()) return report_text("give the login name with --login NAME");
    Secret password;
    if (!read_password(options, password)) return 1;
    // No store accepts a longer password; the login would refuse it too.
    if (check_password_fits(password.view()))
        return report_with(TEXT_PASSWORD_TOO_LONG, password_length_message(TEXT_PASSWORD_TOO_LONG));
    const std::string primary = primary_container(options);
    if (primary.empty()) return 1;
    std::string holder, subject;
    if (check_store_files(primary, holder, subject)) return report(subject);
    g_unavailable.drop_all = options.remove_unavailable;
    {
        // The container "containers remove" names, as the store's catalog lists it.
        xml catalog;
        if (StoreHandler::load_catalog_for_start(primary, catalog) == 0)
            g_unavailable.drop_folder = container_to_remove(options, catalog);
    }
    std::string base;
    if (get_system_temp_dir(base) || set_temp_dir(base)) return report(base);
    if (config().create_default(FIRST_STORE_COFFER, FIRST_STORE_COFFER, holder.c_str(), primary.c_str()))
        return report(primary);
    if (DataMan::start_engine())
        return g_unavailable.stopped.empty() ? report(primary) : report_unavailable();
    started_ = true;
    config().set_credentials(FIRST_STORE_COFFER, options.login.c_str(), nullptr, password.c_str());
    if (DataMan::login(options.login, password, FIRST_STORE_COFFER)) return report(options.login);
    if (DataMan::open_catalog() || DataMan::open_cur_coffer() || DataMan::open_cur_user() ||
        DataMan::open_object_cache())
        return report();
    std::string user_id;
    if (DataMan::get_cur_user_id(user_id) == 0)
        config().set_credentials(nullptr, nullptr, user_id.c_str(), nullptr);
    // Without the key every title reads as nothing: an empty listing would hide the damage.
    if (need_key && !DataMan::has_coffer_key())
        return report_text("the coffer key cannot be read: the key file of " + options.login +
                           " is missing or damaged in every container, or does not open with this password "
                           "(\"vault check\" tells which)");
    return 0;
}

Session::~Session() {
    if (!started_) return;
    const int saved = get_last_error();
    DataMan::close_catalog();
    (void)DataMan::close_object_cache();
    (void)DataMan::close_cur_coffer();
    DataMan::close_cur_user();
    DataMan::logout();
    DataMan::stop_engine();
    set_last_error(saved);
}

}  // namespace vault
