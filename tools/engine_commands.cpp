// engine request REQUEST_FILE RESPONSE_FILE --container DIR: answers one request file
// (header and envelope, as the client writes it) with a fresh in-process engine.
#include "core/last_error.h"
#include "engine/authent/authent_module.h"
#include "engine/config.h"
#include "engine/control/control_module.h"
#include "engine/message.h"
#include "engine/store/store_module.h"
#include "tools/tool_command.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: cofferette-tool engine request REQUEST_FILE RESPONSE_FILE --container DIR\n");
    return 2;
}

int start_engine(const std::string& container) {
    if (config().create_default("Cofferette", "Cofferette", "", container.c_str())) return 1;
    return AuthentModule::init() || StoreModule::init() || ControlModule::init();
}

int engine_request_command(const std::vector<std::string>& args) {
    if (args.size() != 4 || args[2] != "--container" || args[3].empty()) return usage();
    if (start_engine(args[3])) {
        std::fprintf(stderr, "cannot start the engine (%d)\n", get_last_error());
        return 1;
    }
    const int in = open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::fprintf(stderr, "cannot open %s\n", args[0].c_str());
        return 1;
    }
    const int out = open(args[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        std::fprintf(stderr, "cannot create %s\n", args[1].c_str());
        return 1;
    }
    const int result = ControlModule::message(Message::set_files(in, out));
    close(in);
    close(out);
    ControlModule::end();
    const int code = result ? get_last_error() : 0;
    std::printf("code %d\n", code);
    return code ? 1 : 0;
}

const tool::ToolCommand request_command("engine", "request", "REQUEST_FILE RESPONSE_FILE --container DIR",
                                        &engine_request_command);

}  // namespace
