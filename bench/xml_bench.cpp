// Throughput of the XML reader and of both writers on a generated 10 MB catalog.
#include "bench/bench_files.h"
#include "core/xml_document.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t TARGET_BYTES = 10u << 20;

const std::string& sample_document() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<coffer_catalog version=\"3\">\r\n";
        char line[512];
        for (unsigned i = 0; t.size() < TARGET_BYTES; ++i) {
            std::snprintf(line, sizeof line,
                          "  <pack id=\"%08u-00\" right=\"r\">\r\n    <title>Scan %u &amp; notes "
                          "&lt;draft&gt;</title>\r\n"
                          "    <size>%u</size>\r\n    <created>2024-03-01T10:20:30Z</created>\r\n"
                          "    <folder>/AB12CD34-00/%08u-00</folder>\r\n  </pack>\r\n",
                          i, i, i * 37u, i / 16);
            t += line;
        }
        t += "</coffer_catalog>\r\n";
        return t;
    }();
    return text;
}

void BM_XmlParse(benchmark::State& state) {
    const std::string& text = sample_document();
    for (auto _ : state) {
        xml doc;
        if (doc.parse(nullptr, text.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void serialise(benchmark::State& state, int mode) {
    xml doc;
    if (doc.parse(nullptr, sample_document().c_str())) state.SkipWithError("parse failed");
    std::string out;
    size_t bytes = 0;
    for (auto _ : state) {
        if (doc.to_string(0, nullptr, out, mode)) {
            state.SkipWithError("to_string failed");
            break;
        }
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_XmlWritePretty(benchmark::State& state) {
    serialise(state, xml::TEXT_PRETTY);
}
void BM_XmlWriteCompact(benchmark::State& state) {
    serialise(state, xml::TEXT_COMPACT);
}

// The reference reader over a text, as a whole process run per iteration (start-up
// included), so our parse figures can be read as ratios.
void run_xmllint(benchmark::State& state, const std::string& text) {
    if (access("/usr/bin/xmllint", X_OK) != 0) {
        state.SkipWithError("xmllint is not installed");
        return;
    }
    const BenchTextFile file(text);
    if (!file.ok()) {
        state.SkipWithError("cannot write the sample file");
        return;
    }
    run_command_per_iteration(state, "/usr/bin/xmllint --noout " + file.path(), "xmllint failed");
}

void BM_XmllintParse(benchmark::State& state) {
    const std::string& text = sample_document();
    run_xmllint(state, text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A document whose element names are all distinct (as a crafted request can make them):
// each name is interned once, so the parse must stay linear in their number. Run at two
// sizes: the time per name should not grow with the count.
const std::string& distinct_names_document(size_t count) {
    static std::string text;
    static size_t made = 0;
    if (made != count) {
        text = "<r>";
        char line[64];
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "<n%zu/>", i);
            text += line;
        }
        text += "</r>";
        made = count;
    }
    return text;
}

void BM_XmlParseDistinctNames(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::string& text = distinct_names_document(count);
    for (auto _ : state) {
        xml doc;
        if (doc.parse(nullptr, text.c_str())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.root());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

// The same names read by the reference reader, for the ratio.
void BM_XmllintParseDistinctNames(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    run_xmllint(state, distinct_names_document(count));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmllintParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmlWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParseDistinctNames)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmllintParseDistinctNames)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
