// "Add directory" of the create pack dialog on a tree of 100,000 files (1,000 folders of
// 100, two levels deep): the tree listed into the pack's file list with sizes and counts.
// `find DIR -type f -printf '%s\n' | wc -l` of the same tree runs in the same round
// ("find_ms"; "ratio" is ours against it; goal under 2).
#include "bench/bench_files.h"
#include "ui/dialogs/create_pack_list.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// folders x files small files, in folders of ten under ten top folders.
bool make_tree(const std::string& tree, int folders, int files) {
    for (int d = 0; d < folders; ++d) {
        const std::string folder = tree + "/top" + std::to_string(d % 10) + "/folder " + std::to_string(d);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return false;
        for (int f = 0; f < files; ++f) {
            const std::string file = folder + "/file " + std::to_string(f) + ".txt";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            const std::string body(static_cast<size_t>(f % 97), 'x');
            const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
            ::close(fd);
            if (!ok) return false;
        }
    }
    return true;
}

double find_ms(const std::string& tree) {
    return 1000 * seconds_of([&] {
               const std::string command = "find '" + tree + "' -type f -printf '%s\\n' | wc -l > /dev/null";
               if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
           });
}

void BM_CreatePackFileListOfTree(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const std::string root = make_bench_folder();
    const std::string tree = root + "/tree";
    if (root.empty() || !make_tree(tree, files / 100, 100)) {
        state.SkipWithError("cannot make the tree");
        return;
    }
    (void)find_ms(tree);  // both start from a warm cache
    double ours_ms = 0, reference_ms = 0;
    uint64_t listed = 0;
    for (auto _ : state) {
        const double s = seconds_of([&] {
            CreatePackList list;
            if (list.add_folder(tree) != CreatePackList::Added::ADDED) state.SkipWithError("not added");
            listed = list.file_count();
        });
        ours_ms += 1000 * s;
        state.PauseTiming();
        reference_ms += find_ms(tree);
        state.ResumeTiming();
    }
    if (listed != static_cast<uint64_t>(files)) state.SkipWithError("wrong file count");
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours_ms / n;
    state.counters["find_ms"] = reference_ms / n;
    state.counters["ratio"] = ours_ms / reference_ms;
    state.counters["files"] = static_cast<double>(listed);
    fs::remove_all(root);
}
BENCHMARK(BM_CreatePackFileListOfTree)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
