// engine request REQUEST_FILE RESPONSE_FILE --container DIR: answers one request file
// (header and envelope, as the client writes it) with a fresh in-process engine.
// engine login --container DIR LOGIN [--coffer NAME]: logs in with the password read from
// standard input and prints the session's ids.
#include "client/engine_call.h"
#include "codec/password_code.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/config.h"
#include "engine/control/control_module.h"
#include "engine/message.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_module.h"
#include "tools/key_argument.h"
#include "tools/tool_command.h"
#include "tools/tool_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {

// Serves as the program name given to the configuration, as the coffer login name that holder_name
// looks up, and as the login's default coffer.
constexpr const char* PROGRAM_NAME = "Cofferette";

int request_usage() {
    std::fprintf(stderr,
                 "usage: cofferette-tool engine request REQUEST_FILE RESPONSE_FILE --container DIR\n");
    return 2;
}

int login_usage() {
    std::fprintf(stderr,
                 "usage: cofferette-tool engine login --container DIR LOGIN [--coffer NAME]  "
                 "(the password on standard input)\n");
    return 2;
}

// The holder is the client of the coffer named after the program.
std::string holder_name() {
    // Reads the authentication database, so AuthentModule::init must have run first. The coffer is
    // found by its coffer_login_name child, and the name of its client child is returned.
    xml& db = AuthentModule::database();
    const xml::node* coffer = xml_nodes::find_by_child(xml_nodes::child(db.root(), "coffers"), "coffer",
                                                       "coffer_login_name", PROGRAM_NAME);
    return xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name");
}

// Starts the engine on the store whose primary container is given, as the program does.
int start_engine(const std::string& container) {
    // Runs in two passes. The first configuration has an empty holder so that the store catalog
    // and the authentication database can load. The configuration is then created again with the
    // holder read from that database, and only then do the store and control modules start. Each
    // || chain stops at the first nonzero result.
    if (config().create_default(PROGRAM_NAME, PROGRAM_NAME, "", container.c_str()) ||
        StoreHandler::load_store_catalog() || AuthentModule::init())
        return 1;
    if (config().create_default(PROGRAM_NAME, PROGRAM_NAME, holder_name().c_str(), container.c_str()))
        return 1;
    return StoreModule::init() || ControlModule::init();
}

// Callers run this after failed start_engine attempts too, so modules that never started are ended
// as well.
void stop_engine() {
    ControlModule::end();
    AuthentModule::end();
    StoreHandler::close_store_catalog();
}

int engine_request_command(const std::vector<std::string>& args) {
    // The layout is fixed: the two files come first, and "--container DIR" must be the third and
    // fourth words, with a non-empty DIR.
    if (args.size() != 4 || args[2] != "--container" || args[3].empty()) return request_usage();
    if (start_engine(args[3])) {
        std::fprintf(stderr, "cannot start the engine\n");
        const int rc = tool::report_failure(args[3]);
        stop_engine();
        return rc;
    }
    const int in = open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::fprintf(stderr, "cannot open %s\n", args[0].c_str());
        stop_engine();
        return 1;
    }
    // The response file is created or truncated, readable and writable by the owner only.
    const int out = open(args[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        std::fprintf(stderr, "cannot create %s\n", args[1].c_str());
        stop_engine();
        return 1;
    }
    // The engine reads the request from in and writes its response to out. Both descriptors are
    // closed and the engine is stopped before the result is reported.
    const int result = ControlModule::message(Message::set_files(in, out));
    close(in);
    close(out);
    stop_engine();
    // The printed code is the engine's last error on failure and 0 on success. The exit status is
    // 1 for any nonzero code.
    const int code = result ? get_last_error() : 0;
    std::printf("code %d\n", code);
    return code ? 1 : 0;
}

std::string response_text(xml& response, const char* path) {
    return xml_nodes::text_of(xml_nodes::at(response, path));
}

int engine_login_command(const std::vector<std::string>& args) {
    std::string container, login, coffer = PROGRAM_NAME;
    // "--container" and "--coffer" take the next word, and the first other word not starting with
    // "--" is the login. A second such word, an unknown option or an option missing its value
    // gives the usage message.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--container" && i + 1 < args.size())
            container = args[++i];
        else if (args[i] == "--coffer" && i + 1 < args.size())
            coffer = args[++i];
        else if (login.empty() && args[i].rfind("--", 0) != 0)
            login = args[i];
        else
            return login_usage();
    }
    if (container.empty() || login.empty()) return login_usage();
    Secret password;
    if (!tool::read_key_file("-", password) || password.empty()) {
        std::fprintf(stderr, "no password on standard input\n");
        return 2;
    }
    // Only the code derived from the login and password goes into the request. The plain password
    // is cleared right after it is used.
    std::string made = make_password_code(login, password.view());
    password.clear();
    Secret code;
    code.take(made);

    // Unlike engine request, a start failure prints the last error number itself rather than
    // calling tool::report_failure.
    if (start_engine(container)) {
        std::fprintf(stderr, "cannot start the engine (%d)\n", get_last_error());
        stop_engine();
        return 1;
    }
    // The results of building the envelope and of engine_call are ignored. The outcome is read
    // from Envelope/Body/return/code instead.
    xml request, response;
    (void)request.create(nullptr, "Envelope");
    (void)request.set_text(0, "Envelope/Header/request/command", "login");
    (void)request.set_text(0, "Envelope/Header/request/request_id", "0");
    (void)request.set_text(0, "Envelope/Body/login/coffer_login_name", coffer.c_str());
    (void)request.set_text(0, "Envelope/Body/login/user_login_name", login.c_str());
    (void)request.set_text(0, "Envelope/Body/login/password_code", code.c_str());
    (void)engine_call(request, response, nullptr);
    stop_engine();
    // The login's attachments are the client's to read; nobody reads them here.
    for (const xml::node* attachment :
         xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment"))
        (void)file_delete(xml_nodes::child_text(attachment, "file_name"));

    // A nonzero code prints only "code N" and exits 1. The session, coffer and user ids follow
    // only a code of 0.
    const int result = std::atoi(response_text(response, "Envelope/Body/return/code").c_str());
    std::printf("code %d\n", result);
    if (result) return 1;
    std::printf("session_id %s\ncoffer_id %s\nuser_id %s\n",
                response_text(response, "Envelope/Body/return/session_id").c_str(),
                response_text(response, "Envelope/Header/response/coffer_id").c_str(),
                response_text(response, "Envelope/Header/response/user_id").c_str());
    return 0;
}

const tool::ToolCommand request_command("engine", "request", "REQUEST_FILE RESPONSE_FILE --container DIR",
                                        &engine_request_command);
const tool::ToolCommand login_command("engine", "login", "--container DIR LOGIN [--coffer NAME] < PASSWORD",
                                      &engine_login_command);

}  // namespace
