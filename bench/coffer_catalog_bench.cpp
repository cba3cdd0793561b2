// "get_coffer_catalog" round trips on a real store: the request file written, the open
// coffer's catalog saved, filtered for the user and attached, the response read back. Run
// for catalogs of 10,000 and 100,000 packs, for a user who sees everything (no filter walk)
// and for one with a pack right, whose view the filter computes; the complexity figure
// shows whether the filter stays linear.
#include "bench_store.h"

#include "client/engine_call.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace benchstore;

// The reader may not see the first folder: the filter has to walk the catalog.
void deny_first_folder_to_reader() {
    xml& db = AuthentModule::database();
    for (xml::node* entry : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights"))
        if (xml_nodes::child_text(entry, "user_id") == READER.id) {
            (void)xml_nodes::set_child_text(db, entry, "coffer_right", "r");
            xml::node* right = xml_nodes::add(db, entry, "pack_right");
            (void)xml_nodes::set_child_text(db, right, "pack_id", "f0000000-00");
            (void)xml_nodes::set_child_text(db, right, "right", "-");
        }
}

void BM_GetCofferCatalog(benchmark::State& state, const Login& who) {
    const int packs = static_cast<int>(state.range(0));
    BenchStore store;
    if (!store.ready(state)) return;
    if (!store_catalog(packs)) state.SkipWithError("catalog not stored");
    deny_first_folder_to_reader();
    const std::string session = store.login(who);
    if (session.empty()) state.SkipWithError("login refused");

    int request_id = 0;
    for (auto _ : state) {
        if (session.empty()) break;
        xml request, response;
        header(request, "get_coffer_catalog", who.id, session, ++request_id);
        (void)engine_call(request, response, nullptr);
        if (text_at(response, "Envelope/Body/return/code") != "0") {
            state.SkipWithError("get_coffer_catalog refused");
            break;
        }
        delete_attachments(response);
    }
    state.SetComplexityN(packs);
    state.counters["packs"] = packs;
}

BENCHMARK_CAPTURE(BM_GetCofferCatalog, whole_view, ADMIN)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_GetCofferCatalog, filtered_view, READER)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
