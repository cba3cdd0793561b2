// "ping" round trips on a real store: the request file written, the session checked and the
// request answered by the control module, the response file read back, both files deleted.
#include "bench_store.h"

#include "client/engine_call.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace benchstore;

void BM_PingRoundTrip(benchmark::State& state) {
    BenchStore store;
    if (!store.ready(state)) return;
    const std::string session = store.login(ADMIN);
    if (session.empty()) {
        state.SkipWithError("login refused");
        return;
    }
    int request_id = 0;
    for (auto _ : state) {
        xml request, response;
        header(request, "ping", ADMIN.id, session, ++request_id);
        if (engine_call(request, response, nullptr) ||
            text_at(response, "Envelope/Body/return/code") != "0") {
            state.SkipWithError("ping refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
