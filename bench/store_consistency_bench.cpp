// The consistency check over an intact store of 50,000 packs in each of three containers,
// next to `diff -rq` of the same trees (container 0 against 1 and 2) in the same run. The
// check compares listings only; counter "verified" is the number of copies it read (0 for
// an intact store). It runs on the benchmarks' store (bench_store).
#include "bench/bench_store.h"
#include "codec/document_file.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using benchstore::BenchStore;

constexpr int CONTAINERS = 3;

// Makes the store's coffer catalog name `packs` packs, each pack file present in every
// container with one modification time, as the engine's writes leave them; then checks the
// store once. Pack-like names over the three-level layout; the catalog is built as text
// and parsed (adding elements one by one would walk the sibling list each time).
bool fill(BenchStore& store, int packs) {
    std::string text = std::string("<coffer_catalog><coffer_id>") + benchstore::COFFER + "</coffer_id>";
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    for (int f = 0; f < packs; ++f) {
        char id[32];
        std::snprintf(id, sizeof id, "%08x-00", static_cast<unsigned>(f) * 2654435761u);
        text += std::string("<pack><pack_id>") + id + "</pack_id><pack_type>pack</pack_type></pack>";
        const std::string name = pack_file_name(id);
        for (int i = 0; i < CONTAINERS; ++i) {
            fs::create_directories(store_file_dir_path(store.container(i), name));
            const std::string file = store_file_path(store.container(i), name);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            const bool written = ::write(fd, text.data() + text.size() - 64, 64) == 64;
            ::close(fd);
            if (!written || ::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
        }
    }
    text += "</coffer_catalog>";
    xml catalog;
    const std::string local = store.path("catalog");
    return catalog.parse(nullptr, text.c_str()) == 0 &&
           xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
           StoreHandler::put_store_file(local, coffer_catalog_file_name(benchstore::COFFER)) == 0 &&
           StoreHandler::check_store_consistency(nullptr) == 0;
}

// The store of three containers, filled; false (the benchmark skipped) when it cannot be.
bool ready(BenchStore& store, benchmark::State& state) {
    if (!store.ready(state)) return false;
    if (fill(store, static_cast<int>(state.range(0)))) return true;
    state.SkipWithError("cannot fill the store");
    return false;
}

void BM_ConsistencyCheckIntact(benchmark::State& state) {
    BenchStore store(CONTAINERS);
    if (!ready(store, state)) return;
    StoreHandler::ConsistencyReport report;
    for (auto _ : state) {
        if (StoreHandler::check_store_consistency(nullptr, &report)) state.SkipWithError("check failed");
    }
    state.counters["verified"] = report.verified;
    state.counters["repaired"] = report.repaired;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * CONTAINERS);
}

void BM_DiffRq(benchmark::State& state) {
    BenchStore store(CONTAINERS);
    if (!ready(store, state)) return;
    const std::string command = "diff -rq -x '" + std::string(STORE_LOCK_FILE) + "' '" + store.container(0) +
                                "' '" + store.container(1) + "' >/dev/null && diff -rq -x '" +
                                std::string(STORE_LOCK_FILE) + "' '" + store.container(0) + "' '" +
                                store.container(2) + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("diff -rq failed or found differences");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * CONTAINERS);
}

BENCHMARK(BM_ConsistencyCheckIntact)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiffRq)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
