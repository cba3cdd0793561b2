// The client's catalog merge: a catalog response of 10,000 and 100,000 packs taken into
// the cache the first time (every description decrypted) and again with one pack changed
// (one decrypted). The counter "decrypts" shows how many descriptions each merge opened;
// "decrypt_all_ms" is the time of decrypting every description alone in the same run, the
// floor of a first load, and "ratio" the merge against it.
#include "client/catalog_merge.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "codec/string_crypt.h"
#include "core/xml_document.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr const char* KEY = "0123456789ABCDEFGHJKLMNPQRSTUVWX";

std::string info(int i, int version) {
    std::string encrypted;
    (void)encrypt_string("<pack_info><title>Pack " + std::to_string(i) + " v" + std::to_string(version) +
                             "</title><compress>1</compress><file><name>f.txt</name><size>1000</size>"
                             "</file></pack_info>",
                         encrypted, KEY);
    return encrypted;
}

// The catalog text of n packs in 100 folders-worth of paths, sorted by key; the pack at
// `changed` carries a second version of its description.
std::string catalog_text(int n, int changed) {
    std::string text = "<coffer_catalog><coffer_id>Cofferette</coffer_id>";
    for (int i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%08d-00", i);
        text += std::string("<pack><pack_id>") + id +
                "</pack_id><pack_type>pack</pack_type><path>/</path>"
                "<size>4096</size><created_by>alice</created_by><created_on>2026-03-01T10:00:00Z</created_on>"
                "<encrypted_pack_info>" +
                info(i, i == changed ? 2 : 1) + "</encrypted_pack_info></pack>";
    }
    return text + "</coffer_catalog>";
}

void fresh_cache() {
    DataMan::clear_document();
    (void)DataMan::doc().create(nullptr, "DataMan");
    (void)DataMan::set_coffer_key(KEY);
}

double decrypt_all_ms(const std::string& text) {
    xml doc;
    (void)doc.parse(nullptr, text.c_str());
    const auto start = std::chrono::steady_clock::now();
    std::string plain;
    for (const xml::node* p = doc.root()->first_child; p; p = p->next) {
        for (const xml::node* c = p->first_child; c; c = c->next)
            if (c->name && std::string(c->name) == "encrypted_pack_info")
                (void)decrypt_string(c->text, plain, KEY);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_CatalogMergeFirstLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = catalog_text(n, -1);
    double total_ms = 0;
    uint64_t before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_cache();
        xml loaded;
        (void)loaded.parse(nullptr, text.c_str());
        before = DataMan::pack_decrypt_count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (DataMan::merge_coffer_catalog(loaded)) state.SkipWithError("merge failed");
        total_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double floor_ms = decrypt_all_ms(text);
    state.counters["decrypts"] = static_cast<double>(DataMan::pack_decrypt_count() - before);
    state.counters["decrypt_all_ms"] = floor_ms;
    state.counters["ratio"] = total_ms / static_cast<double>(state.iterations()) / floor_ms;
    DataMan::clear_document();
}

void BM_CatalogMergeOneChange(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string texts[2] = {catalog_text(n, n / 2), catalog_text(n, -1)};
    fresh_cache();
    {
        xml loaded;
        (void)loaded.parse(nullptr, texts[1].c_str());
        (void)DataMan::merge_coffer_catalog(loaded);
    }
    int round = 0;
    uint64_t before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        xml loaded;
        (void)loaded.parse(nullptr, texts[round++ % 2].c_str());
        before = DataMan::pack_decrypt_count();
        state.ResumeTiming();
        if (DataMan::merge_coffer_catalog(loaded)) state.SkipWithError("merge failed");
    }
    state.counters["decrypts"] = static_cast<double>(DataMan::pack_decrypt_count() - before);
    DataMan::clear_document();
}

BENCHMARK(BM_CatalogMergeFirstLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CatalogMergeOneChange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
