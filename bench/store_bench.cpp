// Store files: a 256 MB pack written into three containers by put_store_file, next to `cp`
// of the same file into three folders followed by `sync`; and the statistics refresh over
// 50,000 files in each of three containers, on the benchmarks' store (bench_store).
#include "bench/bench_files.h"
#include "bench/bench_store.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using benchstore::BenchStore;

constexpr int CONTAINERS = 3;

void write_big_file(const std::string& path, size_t megabytes) {
    std::vector<char> block(1048576);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
    std::ofstream out(path, std::ios::binary);
    for (size_t m = 0; m < megabytes; ++m) {
        block[0] = static_cast<char>(m);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// A 256 MB pack (state.range(0) MB) written once and flushed, then copied into three places
// per iteration by the copier that make_copier(store, pack) returns (true on success); the
// iteration's time is the copy's alone.
template <typename MakeCopier>
void time_pack_copies(benchmark::State& state, MakeCopier make_copier) {
    BenchStore store(CONTAINERS);
    if (!store.ready(state)) return;
    const size_t megabytes = static_cast<size_t>(state.range(0));
    const std::string pack = store.path("pack.bin");
    write_big_file(pack, megabytes);
    auto copy = make_copier(store, pack);
    ::sync();
    for (auto _ : state) {
        bool copied = true;
        state.SetIterationTime(seconds_of([&] { copied = copy(); }));
        if (!copied) state.SkipWithError("the copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabytes * 1048576));
}

void BM_StorePutPack(benchmark::State& state) {
    time_pack_copies(state, [](BenchStore&, const std::string& pack) {
        return [pack] { return StoreHandler::put_store_file(pack, pack_file_name("k3z40172-00")) == 0; };
    });
}

void BM_CpSyncPack(benchmark::State& state) {
    time_pack_copies(state, [](BenchStore& store, const std::string& pack) {
        std::string command;
        for (int i = 0; i < CONTAINERS; ++i) {
            const std::string target = store.path("cp" + std::to_string(i));
            fs::create_directories(target);
            command += "cp '" + pack + "' '" + target + "/' && ";
        }
        command += "sync";
        return [command] { return std::system(command.c_str()) == 0; };
    });
}

void BM_StoreStatisticsRefresh(benchmark::State& state) {
    BenchStore store(CONTAINERS);
    if (!store.ready(state)) return;
    const int files = static_cast<int>(state.range(0));
    // Pack-like names spread over the three-level layout, as a real store holds them.
    for (int i = 0; i < CONTAINERS; ++i) {
        for (int f = 0; f < files; ++f) {
            char id[32];
            std::snprintf(id, sizeof id, "%08x-00", static_cast<unsigned>(f) * 2654435761u);
            const std::string name = pack_file_name(id);
            fs::create_directories(store_file_dir_path(store.container(i), name));
            const int fd =
                ::open(store_file_path(store.container(i), name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                if (::write(fd, name.data(), 11) != 11) state.SkipWithError("cannot fill the store");
                ::close(fd);
            }
        }
    }
    StoreHandler::refresh_store_statistics();  // warm
    for (auto _ : state) StoreHandler::refresh_store_statistics();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files * CONTAINERS);
}

BENCHMARK(BM_StorePutPack)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpSyncPack)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreStatisticsRefresh)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
