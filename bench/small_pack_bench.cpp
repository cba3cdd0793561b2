// The cost of building many small packs, one file each, as a backup run's workers do: 1,000
// files of 1-8 KB of hex text (the backup benchmarks' kind of file) on one thread.
// BM_SmallPackBuild builds a pack of each into the private temporary folder, where a run's
// packs go ("us_per_pack": CPU microseconds of the build alone, as on a worker);
// BM_SmallPpmdOnly runs only the PPMd encoding of the same bytes in memory with one coder,
// the cost that depends on the data; BM_7zzSmallFiles is `7zz a -tzip -mm=PPMd -mo=16
// -mmem=20m -mem=AES256 -mmt=1` of the same files in the same run (its model also starts
// again for every file; "us_per_file" from its wall time, one process for all files).
#include "bench/bench_files.h"
#include "codec/memory_budget.h"
#include "codec/pack_file.h"
#include "codec/ppmd.h"
#include "core/xml_document.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
const char* const kKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

struct SmallFiles {
    std::string root;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    uint64_t bytes = 0;
    ~SmallFiles() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

SmallFiles& small_files() {
    static SmallFiles s;
    if (!s.root.empty()) return s;
    s.root = make_bench_folder();
    if (s.root.empty()) return s;
    fs::create_directories(s.root + "/tmp");
    fs::create_directories(s.root + "/tree");
    setenv("COFFERETTE_TMP_DIR", (s.root + "/tmp").c_str(), 1);
    uint64_t x = 7;
    auto next = [&x] {
        x = x * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(x >> 33);
    };
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < kFiles; ++i) {
        const size_t size = 1024 + next() % (8192 - 1024 + 1);
        std::string text(size, '0');
        for (char& c : text) c = kHex[next() & 15];
        const std::string path = s.root + "/tree/f" + std::to_string(i) + ".txt";
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        s.paths.push_back(path);
        s.contents.push_back(std::move(text));
        s.bytes += size;
    }
    return s;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_SmallPackBuild(benchmark::State& state) {
    SmallFiles& s = small_files();
    if (s.root.empty()) {
        state.SkipWithError("no bench folder");
        return;
    }
    // As on a backup run's worker.
    ppmd_process_coder().share_budget(&codec_build_memory_budget());
    const std::string target = s.root + "/tmp/pack";
    double cpu = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            // Untimed, as on the run's thread: the pack's file is made empty before the
            // build and goes after it.
            std::ofstream(target, std::ios::binary).close();
            xml doc;
            unsigned short root;
            const std::string text =
                "<filelist><title>f</title><owner>o</owner><compress>1</compress><file>"
                "<fullfilename>" +
                s.paths[size_t(i)] + "</fullfilename></file></filelist>";
            const double start = thread_cpu_seconds();
            PackFile pack;
            const int built =
                doc.parse(&root, text.c_str()) || pack.create_from_filelist(doc, target, kKey, nullptr);
            cpu += thread_cpu_seconds() - start;
            if (built) {
                state.SkipWithError("build failed");
                return;
            }
            fs::remove(target);
        }
    }
    ppmd_process_coder().share_budget(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
    state.counters["us_per_pack"] = cpu * 1e6 / double(state.iterations() * kFiles);
}

void BM_SmallPpmdOnly(benchmark::State& state) {
    SmallFiles& s = small_files();
    PpmdCoder coder;
    std::vector<uint8_t> out;
    double cpu = 0;
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        for (const std::string& text : s.contents) {
            out.clear();
            bool given = false;
            if (!coder.start_model(16, 20) ||
                coder.encode(
                    [&](const uint8_t** d) -> size_t {
                        if (given) return 0;
                        given = true;
                        *d = reinterpret_cast<const uint8_t*>(text.data());
                        return text.size();
                    },
                    [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); }, text.size())) {
                state.SkipWithError("encode failed");
                return;
            }
        }
        cpu += thread_cpu_seconds() - start;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
    state.counters["us_per_file"] = cpu * 1e6 / double(state.iterations() * kFiles);
}

void BM_7zzSmallFiles(benchmark::State& state) {
    SmallFiles& s = small_files();
    const std::string zip = s.root + "/small.zip";
    const std::string command = "cd '" + s.root + "' && 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -mmt=1 -p" +
                                kKey + " -mem=AES256 '" + zip + "' tree > /dev/null 2>&1";
    double wall = 0;
    for (auto _ : state) {
        fs::remove(zip);
        bool ok = true;
        wall += seconds_of([&] { ok = std::system(command.c_str()) == 0; });
        if (!ok) {
            state.SkipWithError("7zz missing or failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
    state.counters["us_per_file"] = wall * 1e6 / double(state.iterations() * kFiles);
}

}  // namespace

BENCHMARK(BM_SmallPackBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPpmdOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_7zzSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1);
