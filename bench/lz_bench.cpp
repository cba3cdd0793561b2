// Throughput and ratio of LZSS and LZARI on a text corpus: the project's own sources,
// topped up with the system's C++ headers to a few megabytes, read at run time.
#include "codec/lzari.h"
#include "codec/lzss.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Upper bound on the corpus, 4 MiB; append_texts stops reading new files once the corpus reaches
// it, and corpus() trims the overshoot left by the last file appended.
constexpr size_t kCorpusSize = 4 * 1048576;

// Walks root recursively and appends whole files, so the last one can carry the corpus past
// kCorpusSize. The error_code forms mean a missing or unreadable root adds nothing instead of
// throwing, and the first iteration error ends the walk.
void append_texts(std::string& corpus, const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end && corpus.size() < kCorpusSize;
         it.increment(ec)) {
        if (ec) break;
        if (it->path().string().find("/build") != std::string::npos) continue;
        std::string ext = it->path().extension().string();
        // Files with no extension are kept too, which takes in the extension-less standard headers
        // under the system's C++ include tree.
        if (!it->is_regular_file(ec) ||
            (ext != ".h" && ext != ".cpp" && ext != ".md" && ext != ".py" && !ext.empty()))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        corpus.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

const std::string& corpus() {
    // Built once, on the first call: the project sources come first, so the system headers only
    // fill what is left up to the cap.
    static const std::string text = [] {
        std::string t;
        append_texts(t, fs::path(COFFERETTE_SOURCE_DIR));
        append_texts(t, "/usr/include/c++");
        if (t.size() > kCorpusSize) t.resize(kCorpusSize);
        return t;
    }();
    return text;
}

using Method = LzStatus (*)(ByteSource&, ByteSink&, uint64_t, const PositionReport&);

// Passes the same size to encoders and decoders, the original text length in both cases. The
// returned status is not checked, so callers only see the output bytes.
std::vector<uint8_t> run(Method method, const std::string& input, uint64_t size) {
    MemorySource source(input);
    VectorSink sink;
    sink.bytes.reserve(size);
    method(source, sink, size, {});
    return std::move(sink.bytes);
}

void compress(benchmark::State& state, Method encode) {
    const std::string& text = corpus();
    size_t out = 0;
    for (auto _ : state) {
        // Only the last round's size is kept, since every round compresses the same corpus to the
        // same output.
        out = run(encode, text, text.size()).size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["corpus_bytes"] = static_cast<double>(text.size());
    // Compressed over original; for example 1.2 MB out of the 4 MiB corpus gives about 0.29.
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(text.size());
}

void decompress(benchmark::State& state, Method encode, Method decode) {
    const std::string& text = corpus();
    // Encoded once, outside the loop, so only decoding is timed; it is copied into a string
    // because run reads its input from one.
    std::vector<uint8_t> packed = run(encode, text, text.size());
    std::string stream(packed.begin(), packed.end());
    for (auto _ : state) {
        std::vector<uint8_t> back = run(decode, stream, text.size());
        benchmark::DoNotOptimize(back.data());
        if (back.size() != text.size()) state.SkipWithError("decoded size differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(text.size());
}

BENCHMARK_CAPTURE(compress, lzss, lzss_encode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompress, lzss, lzss_encode, lzss_decode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compress, lzari, lzari_encode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompress, lzari, lzari_encode, lzari_decode)->Unit(benchmark::kMillisecond);

}  // namespace
