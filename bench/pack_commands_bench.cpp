// The pack commands through request files on a real store (bench_store). "new_pack" of a
// small pack into a catalog of 10,000 and 100,000 packs: each one writes the pack file,
// saves the whole catalog and makes the user's view, so its latency grows with the
// catalog. "get_pack" of a 256 MB pack (the store's copy fetched and its checksum checked)
// next to `cp` and `sha1sum` of the same file in the same run (goal: at most 1.5 times
// their time).
#include "bench_store.h"

#include "client/engine_call.h"
#include "codec/envelope.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/store/store_layout.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace benchstore;

constexpr const char* KEY = "0123456789abcdefghijklmnopqrstuv";

void set(xml& doc, const std::string& path, const std::string& value) {
    (void)doc.set_text(0, path.c_str(), value.c_str());
}

// Names a file of ours (a plain path under the bench's folder) as an attachment.
void attach(xml& request, const char* type, const std::string& file) {
    const std::string fragment =
        std::string("<attachment><type>") + type + "</type><file_name>" + file + "</file_name></attachment>";
    (void)request.add_fragment(0, "Envelope/Body", fragment.c_str());
}

// The administrator may write the coffer too.
void grant_write() {
    xml& db = AuthentModule::database();
    for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights"))
        if (xml_nodes::child_text(e, "user_id") == ADMIN.id)
            (void)xml_nodes::set_child_text(db, e, "coffer_right", "w");
}

// A pack file: an envelope of random-looking bytes owned by the coffer, with information.
bool make_pack(const std::string& target, std::size_t megabytes, std::size_t bytes = 0) {
    const std::string plain = target + ".plain";
    {
        std::vector<char> block(megabytes ? 1048576 : bytes);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream out(plain, std::ios::binary);
        for (std::size_t m = 0; m < (megabytes ? megabytes : 1); ++m) {
            if (!block.empty()) block[0] = static_cast<char>(m);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const bool ok = encrypt_file(plain, target, KEY, "SEALED-INFO", COFFER, nullptr) == 0;
    std::error_code ec;
    fs::remove(plain, ec);
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends a "new_pack" of the file into the folder; true when it is accepted.
bool send_new_pack(const std::string& session, int& request_id, const std::string& folder,
                   const std::string& pack) {
    xml request, response;
    header(request, "new_pack", ADMIN.id, session, ++request_id);
    set(request, "Envelope/Body/new_pack/path", folder);
    set(request, "Envelope/Body/new_pack/pack_info", "INFO");
    attach(request, "pack", pack);
    (void)engine_call(request, response, nullptr);
    delete_attachments(response);
    return text_at(response, "Envelope/Body/return/code") == "0";
}

void BM_NewPack(benchmark::State& state) {
    const int packs = static_cast<int>(state.range(0));
    BenchStore store;
    if (!store.ready(state)) return;
    const std::string pack = store.path("small.pck");
    if (!store_catalog(packs) || !make_pack(pack, 0, 20000)) state.SkipWithError("no catalog or no pack");
    grant_write();
    const std::string session = store.login(ADMIN);
    if (session.empty()) state.SkipWithError("login refused");
    int request_id = 0;
    for (auto _ : state) {
        if (session.empty()) break;
        if (!send_new_pack(session, request_id, "/f0000000-00", pack)) {
            state.SkipWithError("new_pack refused");
            break;
        }
    }
    state.counters["packs"] = packs;
}

// Each round fetches the pack through "get_pack" (timed), then copies the same store file
// with `cp` and digests the copy with `sha1sum`; the counters hold that time and the ratio.
void BM_GetPackVsCpSha1sum(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    BenchStore store;
    if (!store.ready(state)) return;
    const std::string pack = store.path("big.pck");
    grant_write();
    const std::string session = store.login(ADMIN);
    int request_id = 0;
    if (session.empty() || !make_pack(pack, megabytes) || !send_new_pack(session, request_id, "/", pack)) {
        state.SkipWithError("the pack is not in the store");
        return;
    }
    std::error_code ec;
    fs::remove(pack, ec);
    std::string id, stored;
    for (const auto& entry : fs::recursive_directory_iterator(store.container(0)))
        if (is_pack_file_name(entry.path().filename().string())) {
            stored = entry.path().string();
            id = entry.path().stem().string();
        }
    const std::string copy = store.path("copy.pck");
    const std::string command = "cp '" + stored + "' '" + copy + "' && sha1sum '" + copy + "' >/dev/null";
    ::sync();

    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        xml request, response;
        header(request, "get_pack", ADMIN.id, session, ++request_id);
        set(request, "Envelope/Body/get_pack/pack_id", id);
        (void)engine_call(request, response, nullptr);
        if (text_at(response, "Envelope/Body/return/code") != "0") {
            state.SkipWithError("get_pack refused");
            break;
        }
        const double took = seconds_since(start);
        state.SetIterationTime(took);
        ours += took;
        delete_attachments(response);

        start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp or sha1sum failed");
        reference += seconds_since(start);
        fs::remove(copy, ec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabytes * 1048576));
    const double rounds = static_cast<double>(state.iterations());
    if (rounds > 0 && reference > 0) {
        state.counters["cp_sha1sum_ms"] = reference / rounds * 1000;
        state.counters["ratio"] = ours / reference;
    }
}

BENCHMARK(BM_NewPack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GetPackVsCpSha1sum)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
