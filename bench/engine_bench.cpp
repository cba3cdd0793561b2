// "ping" round trips through the exchange files: request file written, answered by the
// control module, response file read back, both files deleted.
#include "client/engine_call.h"
#include "engine/authent/authent_module.h"
#include "engine/control/control_module.h"
#include "engine/store/store_module.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string text_at(xml& doc, const char* path) {
    char buffer[128];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "" : buffer;
}

int make_request(xml& request, const char* command, const std::string& session, int request_id) {
    return request.create(nullptr, "Envelope") ||
           request.set_text(0, "Envelope/Header/request/command", command) ||
           request.set_text(0, "Envelope/Header/request/coffer_id", "C0000001-00") ||
           request.set_text(0, "Envelope/Header/request/user_id", "U0000001") ||
           request.set_text(0, "Envelope/Header/request/session_id", session.c_str()) ||
           request.set_text(0, "Envelope/Header/request/request_id", std::to_string(request_id).c_str());
}

void BM_PingRoundTrip(benchmark::State& state) {
    char pattern[] = "/tmp/cofferette-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("COFFERETTE_TMP_DIR", dir, 1);
    if (AuthentModule::init() || StoreModule::init() || ControlModule::init()) {
        state.SkipWithError("the engine does not start");
        return;
    }

    xml login, answer;
    if (make_request(login, "login", "", 0) ||
        login.set_text(0, "Envelope/Body/login/coffer_id", "C0000001-00") ||
        login.set_text(0, "Envelope/Body/login/user_id", "U0000001")) {
        state.SkipWithError("no login request");
        return;
    }
    engine_call(login, answer, nullptr);
    const std::string session = text_at(answer, "Envelope/Body/return/session_id");
    int request_id = 0;
    for (auto _ : state) {
        xml request, response;
        if (make_request(request, "ping", session, ++request_id)) {
            state.SkipWithError("no ping request");
            break;
        }
        engine_call(request, response, nullptr);
        if (text_at(response, "Envelope/Body/return/code") != "0") {
            state.SkipWithError("ping refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    ControlModule::end();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
