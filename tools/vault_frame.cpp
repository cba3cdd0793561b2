#include "tools/vault_frame.h"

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
#include "core/text_table.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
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

// A command line tool has nobody to ask: every question gets the answer that changes
// nothing (a lost container is never dropped, a failed write is not retried).
int collect_message_box(const std::string& text, const std::string&, unsigned flags) {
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

}  // namespace

int parse_options(const std::vector<std::string>& words, Options& out) {
    out = Options{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool has_value = i + 1 < words.size();
        if (w == "--timings") {
            out.timings = true;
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
        return container_folder(wide_to_utf8(setting));
    report_text("no store: give --container DIR (no \"PrimaryContainer\" setting either)");
    return {};
}

int Session::open(const Options& options) {
    if (options.login.empty()) return report_text("give the login name with --login NAME");
    Secret password;
    if (!read_password(options, password)) return 1;
    const std::string primary = primary_container(options);
    if (primary.empty()) return 1;
    std::string holder, subject;
    if (check_store_files(primary, holder, subject)) return report(subject);
    std::string base;
    if (get_system_temp_dir(base) || set_temp_dir(base)) return report(base);
    if (config().create_default(FIRST_STORE_COFFER, FIRST_STORE_COFFER, holder.c_str(), primary.c_str()))
        return report(primary);
    if (DataMan::start_engine()) return report(primary);
    started_ = true;
    config().set_credentials(FIRST_STORE_COFFER, options.login.c_str(), nullptr, password.c_str());
    if (DataMan::login(options.login, password.str(), FIRST_STORE_COFFER)) return report(options.login);
    if (DataMan::open_catalog() || DataMan::open_cur_coffer() || DataMan::open_cur_user() ||
        DataMan::open_object_cache())
        return report();
    std::u16string user_id;
    if (DataMan::get_cur_user_id(user_id) == 0)
        config().set_credentials(nullptr, nullptr, wide_to_utf8(user_id).c_str(), nullptr);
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
