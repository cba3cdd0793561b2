// PPMd throughput of the system profile ("d o16 m20") on text-like data, next to 7-Zip's
// PPMd (same order and memory) in the same run. The 7-Zip encode case adds the ratio of
// our compressed size to 7-Zip's archive as a counter; compare the bytes_per_second lines
// for the speed ratio. 7-Zip's times include starting the process and the ZIP framing.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/ppmd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// English-like text: common words with a skewed choice, sentences, now and then a number.
Bytes make_corpus(size_t size) {
    // The order matters: the pick below favours low indices, so the first, most common English
    // words come up most often.
    static const char* const kWords[] = {
        "the",      "of",         "and",       "to",      "a",       "in",       "is",        "that",
        "for",      "it",         "as",        "was",     "with",    "be",       "by",        "on",
        "not",      "he",         "this",      "are",     "or",      "his",      "from",      "at",
        "which",    "but",        "have",      "an",      "had",     "they",     "you",       "were",
        "their",    "one",        "all",       "we",      "can",     "her",      "has",       "there",
        "been",     "if",         "more",      "when",    "will",    "would",    "who",       "so",
        "no",       "file",       "document",  "vault",   "folder",  "password", "container", "store",
        "backup",   "compressed", "encrypted", "user",    "rights",  "catalog",  "pack",      "request",
        "response", "engine",     "memory",    "model",   "context", "symbol",   "frequency", "order",
        "number",   "value",      "system",    "program", "window",  "dialog",   "setting",   "language",
        "time",     "date",       "name",      "path",    "size",    "checksum", "method",    "header",
        "stream"};
    constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    Bytes out;
    out.reserve(size + 32);
    // A fixed seed with a linear congruential step (wrapping modulo 2^32) makes the corpus the
    // same on every run, for both our codec and 7-Zip.
    uint32_t x = 20240611;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    bool capital = true;
    while (out.size() < size) {
        // The top 24 bits of the step, dropping the low bits, which repeat with short periods.
        uint32_t r = next() >> 8;
        // The product of two uniform picks divided by kCount stays below kCount and leans low;
        // with 89 words, 44 and 10 give 440 / 89 = 4, the word "a".
        size_t w = (r % kCount) * ((r >> 12) % kCount) / kCount;  // favours the first words
        const char* word = kWords[w];
        // Subtracting 32 turns a lowercase ASCII letter into its capital; it applies only to the
        // first letter after a sentence end.
        for (const char* p = word; *p; ++p) out.push_back(uint8_t(capital && p == word ? *p - 32 : *p));
        capital = false;
        // t is 0 to 255: below 14 ends a sentence (below 3 with a newline), 14 to 29 adds a comma,
        // 30 to 32 adds a number, anything else a plain space.
        uint32_t t = next() >> 24;
        if (t < 14) {
            out.push_back('.');
            out.push_back(t < 3 ? '\n' : ' ');
            capital = true;
        } else if (t < 30) {
            out.push_back(',');
            out.push_back(' ');
        } else if (t < 33) {
            out.push_back(' ');
            // next() >> 30 is 0 to 3, so each number has one to four digits.
            for (int d = 0, n = 1 + int(next() >> 30); d < n; ++d)
                out.push_back(uint8_t('0' + (next() >> 28) % 10));
            out.push_back(' ');
        } else {
            out.push_back(' ');
        }
    }
    // Cuts the last word's overshoot so the corpus is exactly size bytes; the reserve of 32 extra
    // bytes covers that overshoot.
    out.resize(size);
    return out;
}

const Bytes& corpus(size_t mb) {
    // One lazily built corpus per size in megabytes; mb must stay below 64, and the registered
    // sizes are 4 and 20.
    static std::vector<Bytes> cache(64);
    if (cache[mb].empty()) cache[mb] = make_corpus(mb << 20);
    return cache[mb];
}

// Our compressed sizes by corpus size, for the 7-Zip cases' size ratio.
size_t g_our_compressed[64];

// Encodes with the model started at order 16 and 20 MB, the same order and memory as the 7-Zip
// commands. The reader hands the whole input on its first call and 0 afterwards, which ends the
// stream. Any failure clears the output.
Bytes encode_system(const Bytes& input) {
    Bytes out;
    out.reserve(input.size() / 2);
    bool given = false;
    if (!ppmd_start_model(16, 20) ||
        ppmd_encode(
            [&](const uint8_t** d) -> size_t {
                if (given) return 0;
                given = true;
                *d = input.data();
                return input.size();
            },
            [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); }, input.size()))
        out.clear();  // an empty stream makes the decode case fail its round trip
    return out;
}

void BM_PpmdEncode(benchmark::State& state) {
    const size_t mb = size_t(state.range(0));
    const Bytes& input = corpus(mb);
    size_t compressed = 0;
    // The model is started afresh in encode_system each round, so every round compresses the same
    // way.
    for (auto _ : state) compressed = encode_system(input).size();
    state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
    state.counters["compressed"] = double(compressed);
    // For example, 4 MiB compressed to 1 MiB gives 2.0 bits per byte.
    state.counters["bits_per_byte"] = 8.0 * double(compressed) / double(input.size());
    // Read by the 7-Zip encode case of the same size, which runs later in registration order; a
    // zero there means this case did not run.
    g_our_compressed[mb] = compressed;
}

void BM_PpmdDecode(benchmark::State& state) {
    const size_t mb = size_t(state.range(0));
    const Bytes& input = corpus(mb);
    const Bytes stream = encode_system(input);
    for (auto _ : state) {
        Bytes out;
        out.reserve(input.size());
        bool given = false;
        // Each round restarts the model, as encode_system does, so decoding begins from the state
        // encoding began with.
        if (!ppmd_start_model(16, 20)) {
            state.SkipWithError("no model memory");
            break;
        }
        int rc = ppmd_decode(
            [&](const uint8_t** d) -> size_t {
                if (given) return 0;
                given = true;
                *d = stream.data();
                return stream.size();
            },
            [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); }, input.size());
        // Compares every byte of the output with the corpus, not just the length.
        if (rc != 0 || out != input) state.SkipWithError("round trip failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}

// The process id in the name keeps concurrent bench processes from sharing files.
std::string temp_path(const char* name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/cofferette-bench-" + std::to_string(getpid()) +
           "-" + name;
}

// Fails on an open error, a short write or a failed close; the file is closed even after a short
// write.
bool write_bytes(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// Wall time of the whole shell command, process start included; ok is true only for a zero exit
// status.
double seconds_of(const std::string& cmd, bool* ok) {
    auto t0 = std::chrono::steady_clock::now();
    *ok = std::system(cmd.c_str()) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// 7-Zip through a pipe (so it keeps the memory asked), writing a ZIP member of method 98.
void BM_7zipPpmd(benchmark::State& state, bool decode) {
    if (std::system("command -v 7zz >/dev/null 2>&1") != 0) {
        state.SkipWithError("7zz is not installed (Debian package 7zip)");
        return;
    }
    const size_t mb = size_t(state.range(0));
    const Bytes& input = corpus(mb);
    const std::string in = temp_path("corpus.txt"), zip = temp_path("corpus.zip");
    write_bytes(in, input);
    // The old archive is removed first because 7zz a adds to an existing archive instead of
    // replacing it; -si names the member read from standard input.
    const std::string pack = "rm -f '" + zip + "' && cat '" + in +
                             "' | 7zz a -tzip -mm=PPMd -mo=16 -mmem=20m -sicorpus.txt '" + zip +
                             "' >/dev/null";
    const std::string unpack = "7zz e -so '" + zip + "' >/dev/null 2>&1";
    bool ok = true;
    // The decode case builds the archive once, untimed, before its rounds.
    if (decode) seconds_of(pack, &ok);
    for (auto _ : state) {
        double s = seconds_of(decode ? unpack : pack, &ok);
        // With manual time, only the command's wall time counts for the round.
        state.SetIterationTime(s);
        if (!ok) state.SkipWithError("7zz failed");
    }
    // Zero-initialised, so a failed stat reports a compressed size of 0.
    struct stat st {};
    stat(zip.c_str(), &st);
    state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
    state.counters["compressed"] = double(st.st_size);
    // Ours over 7-Zip's; 1.0 MB against 1.1 MB gives about 0.91, below 1 when ours is smaller.
    if (!decode && g_our_compressed[mb])
        state.counters["our_size_ratio"] = double(g_our_compressed[mb]) / double(st.st_size);
    std::remove(in.c_str());
    std::remove(zip.c_str());
}

// BENCHMARK takes a function of the state alone, so these wrappers fix the decode flag.
void BM_7zipPpmdEncode(benchmark::State& state) {
    BM_7zipPpmd(state, false);
}
void BM_7zipPpmdDecode(benchmark::State& state) {
    BM_7zipPpmd(state, true);
}

}  // namespace

// Registered in this order, so each encode case sets g_our_compressed before the 7-Zip encode case
// reads it.
BENCHMARK(BM_PpmdEncode)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PpmdDecode)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_7zipPpmdEncode)->Arg(4)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_7zipPpmdDecode)->Arg(4)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
