// Building and extracting a pack of a mixed tree (text and already-compressed files), next
// to 7-Zip building a PPMd + AES-256 ZIP of the same tree in the same run. The tree size is
// COFFERETTE_PACK_BENCH_MB (default 200). Compare the bytes_per_second lines for the speed
// ratio (wall time, since 7-Zip runs as a child process); the 7-Zip case reports our pack
// size over its archive size as size_ratio.
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "codec/pack_file.h"
#include "core/xml_document.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

struct Tree {
    std::string root;
    uint64_t bytes = 0;
    uint64_t pack_size = 0;
    ~Tree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

Tree& tree() {
    static Tree t;
    if (!t.root.empty()) return t;
    const char* mb_text = std::getenv("COFFERETTE_PACK_BENCH_MB");
    const uint64_t total = (mb_text ? std::strtoull(mb_text, nullptr, 10) : 200) << 20;
    t.root = (fs::temp_directory_path() / ("cofferette-pack-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(t.root + "/tmp");
    setenv("COFFERETTE_TMP_DIR", (t.root + "/tmp").c_str(), 1);
    // A third is incompressible, like photos and archives.
    t.bytes = write_mixed_tree(
        t.root, total, "the coffer keeps packs of documents, folders and passwords in stores; ", ".jpg");
    return t;
}

void BM_PackCreate(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        xml doc;
        unsigned short root;
        const std::string text = "<filelist><compress>1</compress><file><fullfilename>" + t.root +
                                 "/tree</fullfilename></file></filelist>";
        PackFile pack;
        if (doc.parse(&root, text.c_str()) ||
            pack.create_from_filelist(doc, t.root + "/out.pck", kKey, nullptr))
            state.SkipWithError("build failed");
    }
    std::error_code ec;  // a failed build has no pack to measure
    t.pack_size = fs::file_size(t.root + "/out.pck", ec);
    if (ec) t.pack_size = 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
    state.counters["pack_size"] = static_cast<double>(t.pack_size);
}

void BM_PackExtract(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        fs::remove_all(t.root + "/x");
        PackFile pack;
        if (pack.extract(t.root + "/out.pck", t.root + "/x", kKey, nullptr, nullptr))
            state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
}

void BM_7zzZipPpmdAes(benchmark::State& state) {
    Tree& t = tree();
    const std::string zip = t.root + "/out.zip";
    const std::string command = "cd '" + t.root + "' && 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -p" + kKey +
                                " -mem=AES256 '" + zip + "' tree > /dev/null 2>&1";
    for (auto _ : state) {
        fs::remove(zip);
        if (std::system(command.c_str()) != 0) state.SkipWithError("7zz missing or failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
    if (fs::exists(zip)) {
        state.counters["zip_size"] = static_cast<double>(fs::file_size(zip));
        if (t.pack_size) state.counters["size_ratio"] = static_cast<double>(t.pack_size) / fs::file_size(zip);
    }
}

BENCHMARK(BM_PackCreate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PackExtract)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_7zzZipPpmdAes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
