// Building and extracting a pack of a mixed tree (text and already-compressed files), next
// to 7-Zip building a PPMd + AES-256 ZIP of the same tree in the same run. The tree size is
// COFFERETTE_PACK_BENCH_MB (default 200). Compare the bytes_per_second lines for the speed
// ratio (wall time, since 7-Zip runs as a child process); the 7-Zip case reports our pack
// size over its archive size as size_ratio.
#include <benchmark/benchmark.h>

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

void write_bytes(const fs::path& p, size_t n, bool text, uint32_t seed) {
    static const char words[] = "the coffer keeps packs of documents, folders and passwords in stores; ";
    std::string data(n, '\0');
    uint32_t x = seed | 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        data[i] = text ? words[(i + (x >> 28)) % (sizeof words - 1)] : static_cast<char>(x >> 24);
    }
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(n));
}

Tree& tree() {
    static Tree t;
    if (!t.root.empty()) return t;
    const char* mb_text = std::getenv("COFFERETTE_PACK_BENCH_MB");
    const uint64_t total = (mb_text ? std::strtoull(mb_text, nullptr, 10) : 200) << 20;
    t.root = (fs::temp_directory_path() / ("cofferette-pack-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(t.root + "/tmp");
    setenv("COFFERETTE_TMP_DIR", (t.root + "/tmp").c_str(), 1);
    for (uint32_t i = 0; t.bytes < total; ++i) {
        const size_t n = std::min<uint64_t>(total - t.bytes, (i % 5 + 1) * (1u << 20));
        const bool text = i % 3 != 2;  // a third is incompressible, like photos and archives
        write_bytes(
            t.root + "/tree/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + (text ? ".txt" : ".jpg"),
            n, text, i + 1);
        t.bytes += n;
    }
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
