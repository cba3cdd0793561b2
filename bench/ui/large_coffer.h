// A real store whose coffer catalog is large, for the interface benchmarks (offscreen Qt):
// folders in two levels, packs spread over them, written into the store and read back
// through the engine and the client's merge, the user logged in. Everything goes with the
// object.
#pragma once

#include "client/session.h"

#include <benchmark/benchmark.h>

#include <string>

class QApplication;

namespace uibench {

// The one application object of the benchmark run (offscreen; never destroyed).
QApplication& application();

struct CofferShape {
    int folders = 1000;
    int packs = 10000;
    // Files named in each pack's description; 0 makes single-file packs (subtype "file").
    int members = 0;
    // Files at the root of each pack's description, named before the others.
    int root_members = 0;
    // The sections (subfolders of the pack's one folder) its files are spread over.
    int sections = 3;
};

// A hundred folders at the top with the rest below them; pack p lies in folder p % folders.
std::string folder_id(int i);
std::string pack_title(int p);
// The stored name of file m of pack p: a folder, a subfolder and the file.
std::string member_name(int p, int m, int sections = 3);
// The stored name of root file m of pack p.
std::string root_member_name(int p, int m);

class LargeCoffer {
public:
    explicit LargeCoffer(const CofferShape& shape = {});
    ~LargeCoffer();
    LargeCoffer(const LargeCoffer&) = delete;
    LargeCoffer& operator=(const LargeCoffer&) = delete;
    // False, with the benchmark skipped and why, when the store could not be made.
    bool ready(benchmark::State& state) const;

private:
    int login();
    bool write_catalog(const std::string& key, std::string& local);

    DataMan::Session session_;
    CofferShape shape_;
    std::string root_;
    std::string error_;
    bool engine_ = false;
};

}  // namespace uibench
