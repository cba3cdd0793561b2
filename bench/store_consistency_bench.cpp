// The consistency check over an intact store of 50,000 packs in each of three containers,
// next to `diff -rq` of the same trees (container 0 against 1 and 2) in the same run. The
// check compares listings only; counter "verified" is the number of copies it read (0 for
// an intact store). Everything lives in a fresh folder under ${TMPDIR:-/tmp}.
#include "codec/document_file.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "engine/config.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A loaded store of three containers whose desktop catalog names `packs` packs, each pack
// file present in every container with one modification time, as the engine's writes leave
// them.
class CheckedStore {
public:
    explicit CheckedStore(int packs) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-bench-XXXXXX";
        root_ = mkdtemp(pattern.data()) ? pattern : std::string();
        if (root_.empty()) return;
        fs::create_directories(root_ + "/tmp");
        fs::permissions(root_ + "/tmp", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root_ + "/config");
        setenv("COFFERETTE_TMP_DIR", (root_ + "/tmp").c_str(), 1);
        setenv("COFFERETTE_CONFIG_DIR", (root_ + "/config").c_str(), 1);
        std::string temp;
        if (get_system_temp_dir(temp) == 0) (void)set_temp_dir(temp);
        ok_ = make_store() &&
              config().create_default("Cofferette", "Cofferette", "Bench", container(0).c_str()) == 0 &&
              StoreHandler::load_store_catalog() == 0 && fill(packs) &&
              StoreHandler::check_store_consistency(nullptr) == 0;
    }
    ~CheckedStore() {
        StoreHandler::close_store_catalog();
        (void)set_temp_dir("");
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    std::string container(int i) const {
        return root_ + "/disk" + std::to_string(i) + "/CofferetteContainer";
    }

private:
    bool make_store() {
        xml init;
        (void)init.create(nullptr, "init");
        auto set = [&](const std::string& p, const std::string& v) {
            (void)init.set_text(0, p.c_str(), v.c_str());
        };
        set("init/program_name", "Cofferette");
        set("init/program/home_dir", root_ + "/tmp/Cofferette");
        set("init/store_catalog/store/store_id", "00");
        set("init/store_catalog/store/store_size", "1000000");
        for (int i = 0; i < 3; ++i) {
            (void)init.add_element(0, "init/store_catalog/store/container");
            set(xml::format_path("init/store_catalog/store/container[%d]/path", i), container(i));
        }
        set("init/authent_database/coffers/coffer/coffer_id", "Cofferette");
        set("init/authent_database/coffers/coffer/coffer_login_name", "Cofferette");
        set("init/authent_database/coffers/coffer/client/name", "Bench");
        set("init/authent_database/users/user/user_id", "adm00001");
        set("init/authent_database/users/user/user_login_name", "admin");
        set("init/authent_database/users/user/name", "Admin");
        set("init/authent_database/users/user/authentication/password", "bench");
        set("init/coffer_catalog/coffer_id", "Cofferette");
        set("init/coffer_catalog/coffer_key_stamp", "c3RhbXBvZnRoZXRlc3RrZXkxMjM=");
        return init_store_from_document(&init) == 0;
    }

    // Pack-like names over the three-level layout; the catalog is built as text and parsed
    // (adding elements one by one would walk the sibling list each time).
    bool fill(int packs) {
        std::string text = "<coffer_catalog><coffer_id>Cofferette</coffer_id>";
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
        for (int f = 0; f < packs; ++f) {
            char id[32];
            std::snprintf(id, sizeof id, "%08x-00", static_cast<unsigned>(f) * 2654435761u);
            text += std::string("<pack><pack_id>") + id + "</pack_id><pack_type>pack</pack_type></pack>";
            const std::string name = std::string(id) + ".pck";
            for (int i = 0; i < 3; ++i) {
                const std::string folder = container(i) + "/" + name.substr(0, 1) + "/" + name.substr(0, 2) +
                                           "/" + name.substr(0, 3);
                fs::create_directories(folder);
                const std::string file = folder + "/" + name;
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0) return false;
                const bool written = ::write(fd, text.data() + text.size() - 64, 64) == 64;
                ::close(fd);
                if (!written || ::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
            }
        }
        text += "</coffer_catalog>";
        xml catalog;
        const std::string local = root_ + "/catalog";
        return catalog.parse(nullptr, text.c_str()) == 0 &&
               xml_save_to_encrypted_file(catalog, 0, local.c_str(), DOC_ENCRYPTED, nullptr) == 0 &&
               StoreHandler::put_store_file(local, "Cofferette-00.cfv") == 0;
    }

    std::string root_;
    bool ok_ = false;
};

void BM_ConsistencyCheckIntact(benchmark::State& state) {
    CheckedStore store(static_cast<int>(state.range(0)));
    if (!store.ok()) {
        state.SkipWithError("cannot make the store");
        return;
    }
    StoreHandler::ConsistencyReport report;
    for (auto _ : state) {
        if (StoreHandler::check_store_consistency(nullptr, &report)) state.SkipWithError("check failed");
    }
    state.counters["verified"] = report.verified;
    state.counters["repaired"] = report.repaired;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 3);
}

void BM_DiffRq(benchmark::State& state) {
    CheckedStore store(static_cast<int>(state.range(0)));
    if (!store.ok()) {
        state.SkipWithError("cannot make the store");
        return;
    }
    const std::string command = "diff -rq -x 'container.(lock)' '" + store.container(0) + "' '" +
                                store.container(1) + "' >/dev/null && diff -rq -x 'container.(lock)' '" +
                                store.container(0) + "' '" + store.container(2) + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("diff -rq failed or found differences");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 3);
}

BENCHMARK(BM_ConsistencyCheckIntact)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiffRq)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
