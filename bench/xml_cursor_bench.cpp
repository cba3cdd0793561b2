// Cursor walks over repeated elements: each step must cost one sibling scan, and paths
// below the current element must come from the chain, not a search from the root.
#include "core/xml_document.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void fill(xml& doc, int items) {
    int result = doc.create(nullptr, "catalog");
    for (int i = 0; result == 0 && i < items; ++i) {
        result = doc.add_element(0, "catalog/pack") || doc.set_int(0, "catalog/pack/id", items - i) ||
                 doc.set_text(0, "catalog/pack/title", ("Scan " + std::to_string(i)).c_str());
    }
    if (result) std::abort();  // a benchmark of a half-built catalog would measure nothing
}

void BM_XmlCursorWalk(benchmark::State& state) {
    xml doc;
    fill(doc, static_cast<int>(state.range(0)));
    char title[64];
    for (auto _ : state) {
        for (int more = doc.first(0, "catalog/pack"); more == 0; more = doc.next(0, "catalog/pack"))
            benchmark::DoNotOptimize(doc.get_text(0, "catalog/pack/title", title, sizeof title));
        benchmark::DoNotOptimize(title);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlCursorWalk)->Arg(1000)->Arg(10000);

// Index filters in rising order move on from where the cursor stands.
void BM_XmlIndexFilterWalk(benchmark::State& state) {
    xml doc;
    fill(doc, static_cast<int>(state.range(0)));
    char title[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.first(0, "catalog/pack"));
        for (int i = 0; i < state.range(0); ++i) {
            std::string path = xml::format_path("catalog/pack[%d]/title", i);
            benchmark::DoNotOptimize(doc.get_text(0, path.c_str(), title, sizeof title));
        }
        benchmark::DoNotOptimize(title);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlIndexFilterWalk)->Arg(1000)->Arg(10000);

void BM_XmlSortNumeric(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        xml doc;
        fill(doc, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        if (doc.sort_elements(0, "catalog/pack", "id", xml::SORT_NUMERIC)) {
            state.SkipWithError("sort failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XmlSortNumeric)->Arg(10000);

}  // namespace
