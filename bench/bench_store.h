// The one real store of the benchmarks: made from an init document in one or more
// containers under a fresh folder (temporary base and settings pointed into it), with the
// engine started on it; the folder goes when the object does.
#pragma once

#include "core/xml_document.h"

#include <benchmark/benchmark.h>

#include <string>

namespace benchstore {

constexpr const char* COFFER = "Cofferette";

struct Login {
    const char* id;
    const char* name;
    const char* password;
};
// The coffer's administrator and one other user.
constexpr Login ADMIN = {"adm00001", "admin", "admin-pass"};
constexpr Login READER = {"usr00001", "alice", "alice-pass"};

class BenchStore {
public:
    // The containers are "disk0/" + CONTAINER_FOLDER_NAME, "disk1/..." under the folder.
    explicit BenchStore(int containers = 1);
    ~BenchStore();
    BenchStore(const BenchStore&) = delete;
    BenchStore& operator=(const BenchStore&) = delete;

    // Empty when the engine runs on the store; else why it does not.
    const std::string& error() const { return error_; }
    // True when the engine runs on the store; else the benchmark is skipped with the reason.
    bool ready(benchmark::State& state) const;
    // Logs the user in through the exchange files; the session id, empty when refused.
    std::string login(const Login& who);
    // Container i's folder.
    std::string container(int i) const;
    // A path for the benchmark's own files: in the store's folder, beside the containers and
    // outside the engine's temporary folder, so the engine never takes them for its own.
    std::string path(const std::string& name) const { return root_ + "/" + name; }

private:
    std::string root_;
    std::string error_;
    bool started_ = false;
};

// Puts the coffer's catalog into the store: folders of a hundred packs each, `packs`
// elements in all (folder ids "f0000000-00", ...). False when it cannot.
bool store_catalog(int packs);

// A request of the coffer with its header filled in.
void header(xml& request, const char* command, const std::string& user_id, const std::string& session,
            int request_id);
std::string text_at(xml& doc, const char* path);
// Deletes the attachment files of a response.
void delete_attachments(xml& response);

}  // namespace benchstore
