// The backup run end to end: a real store, the real engine, local trees under the test's
// folder. The matrix runs one table of cases; each asserts the requests sent, the result
// and what the coffer holds afterwards.
#include "client/backup_run.h"
#include "client/backup_definition.h"
#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "client/catalog_items.h"
#include "client/client_document.h"
#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/engine_call.h"
#include "client/folder_requests.h"
#include "client/local_sources.h"
#include "client/pack_descriptions.h"
#include "client/request.h"
#include "client/response_processing.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/codec_workers.h"
#include "codec/memory_budget.h"
#include "codec/ppmd.h"
#include "codec/string_crypt.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/control/control_module.h"
#include "engine/engine_errors.h"
#include "tests/client/client_test_support.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

testsupport::ClientRecorder* g_recorder = nullptr;

// Fails every exchange of one command (the others reach the engine).
std::string g_fail_command;
int g_fail_code = ENGINE_INTERNAL_ERROR;
int failing_entry(const Message::Files& files) {
    const auto& x = g_recorder->exchanges();
    if (!x.empty() && x.back().command == g_fail_command) return fail(g_fail_code);
    return ControlModule::message(files);
}

// Files removed from the local tree as soon as the run's first plan reached the engine:
// their packs, built afterwards, cannot be made.
std::vector<std::string> g_vanish;
int vanishing_entry(const Message::Files& files) {
    const auto& x = g_recorder->exchanges();
    if (!x.empty() && x.back().command == "backup_init")
        for (const std::string& f : g_vanish) std::filesystem::remove(f);
    return ControlModule::message(files);
}

// The message boxes of the layers below the interface, with the thread that showed them.
std::vector<std::pair<std::string, std::thread::id>> g_boxes;
int record_ui_box(const std::string& text, const std::string&, unsigned) {
    g_boxes.emplace_back(text, std::this_thread::get_id());
    return ID_OK;
}

// The bytes this process has read through read calls so far (its threads' too).
uint64_t bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

// Cancels once this many files went out.
int g_cancel_after = -1;
bool cancel_after_files() {
    if (g_cancel_after < 0) return false;
    int files = 0;
    for (const auto& e : g_recorder->exchanges()) files += e.command == "backup_file";
    return files >= g_cancel_after;
}

}  // namespace

namespace backuptest {

class BackupFixture : public testsupport::VaultFixture {
public:  // the matrix's cases drive the fixture
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        g_recorder = recorder.get();
        local = path("local");
        fs::create_directories(local);
        destination = make_folder("Backups", "/");
        ASSERT_FALSE(destination.empty());
        ASSERT_NO_FATAL_FAILURE(clienttest::make_backup_definition(defs, cursor, destination, local));
        recorder->clear();
    }
    void TearDown() override {
        set_message_entry(nullptr);
        g_fail_command.clear();
        g_cancel_after = -1;
        client_host().cancel_requested = nullptr;
        codec_set_memory_limit(0);
        VaultFixture::TearDown();
    }

    // A folder made through the client's own request; its id.
    std::string make_folder(const std::string& title, const std::string& long_id) {
        std::string id;
        EXPECT_EQ(DataMan::new_directory(title, id, long_id), 0) << get_last_error();
        return id;
    }
    // The id of the coffer folder with the title.
    std::string folder_id(const std::string& title) {
        const xml::node* catalog = DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG));
        for (const xml::node* p : xml_nodes::children(catalog, "pack"))
            if (xml_nodes::child_text(p, "pack_type") == "folder" &&
                xml_nodes::child_text(DataMan::pack_info(p), "title") == title)
                return xml_nodes::child_text(p, "pack_id");
        ADD_FAILURE() << "no folder " << title;
        return {};
    }
    static std::string key() {
        Secret k;
        EXPECT_EQ(DataMan::unmask_coffer_key(k), 0);
        return std::string(k.view());
    }

    // A file of the local tree with its last-write time in whole seconds (and nanoseconds).
    void put(const std::string& rel, const std::string& bytes, long long seconds = 1700000000,
             long nanos = 0) {
        const std::string full = local + "/" + rel;
        fs::create_directories(fs::path(full).parent_path());
        testsupport::write_file(full, bytes);
        set_time(rel, seconds, nanos);
    }
    void set_time(const std::string& rel, long long seconds, long nanos = 0) {
        const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
        ASSERT_EQ(utimensat(AT_FDCWD, (local + "/" + rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
    }

    // Every name in the program's temporary folder, folders included: what a run left there.
    static std::set<std::string> temp_entries() {
        std::string temp;
        EXPECT_EQ(get_temp_dir(temp), 0);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(temp)) names.insert(e.path().filename());
        return names;
    }

    int run(BackupReport* report = nullptr) {
        RecordingProgressBar bar;
        const int result = DataMan::run_backup(defs, cursor, &bar, report);
        positions = bar.positions;
        return result;
    }

    // What the coffer holds below the line folder(s): "name" for a pack, "name/" for a
    // folder, with "/" between levels and the pack's file time after "@" when asked.
    std::set<std::string> coffer(bool with_times = false) {
        std::map<std::string, const xml::node*> by_id;
        const xml::node* catalog = DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG));
        for (const xml::node* p : xml_nodes::children(catalog, "pack"))
            by_id[xml_nodes::child_text(p, "pack_id")] = p;
        auto title = [&](const xml::node* p) {
            return xml_nodes::child_text(DataMan::pack_info(p), "title");
        };
        std::set<std::string> out;
        for (const xml::node* p : xml_nodes::children(catalog, "pack")) {
            // The chain of folders from the pack up to the destination.
            std::vector<std::string> names{title(p)};
            std::string path = xml_nodes::child_text(p, "path");
            bool below_line = false;
            while (!path.empty() && path != "/") {
                const std::string id = path.substr(path.rfind('/') + 1);
                const std::string parent_path = path.substr(0, path.rfind('/'));
                const xml::node* folder = by_id[id];
                if (folder && xml_nodes::child_text(folder, "path") == "/" + destination) {
                    below_line = true;
                    break;
                }
                names.insert(names.begin(), folder ? title(folder) : "?");
                path = parent_path;
            }
            if (!below_line) continue;
            std::string text;
            for (const std::string& n : names) text += (text.empty() ? "" : "/") + n;
            if (xml_nodes::child_text(p, "pack_type") == "folder")
                text += "/";
            else if (with_times)
                text +=
                    "@" + xml_nodes::child_text(xml_nodes::child(DataMan::pack_info(p), "file"), "datetime");
            out.insert(text);
        }
        return out;
    }

    std::string local;
    std::string destination;
    xml defs;
    unsigned short cursor = xml::NO_CURSOR;
    std::vector<int> positions;
};

struct MatrixCase {
    const char* name;
    std::function<void(BackupFixture&)> before;  // the tree of the first run (none when null)
    std::function<void(BackupFixture&)> change;  // what happens before the run under test
    std::vector<std::string> commands;           // the requests of that run
    int result;
    int code;
    std::set<std::string> coffer;  // what the coffer then holds
};

class BackupMatrix : public BackupFixture, public ::testing::WithParamInterface<MatrixCase> {};

using F = BackupFixture;
const std::vector<std::string> INIT_DONE = {"backup_init", "backup_done"};

void base_tree(F& f) {
    f.put("a.txt", "alpha");
    f.put("sub/b.txt", "beta");
    fs::create_directories(f.local + "/empty1");
    fs::create_directories(f.local + "/empty2/deeper");
}

const MatrixCase MATRIX[] = {
    {"FirstRun",
     nullptr,
     base_tree,
     // The line folder first, then the plan, one file each, the end.
     {"new_directory", "backup_init", "backup_file", "backup_file", "backup_done"},
     0,
     0,
     {"a.txt", "sub/", "sub/b.txt"}},
    {"UnchangedSecondRunSendsNoFile", base_tree, [](F&) {}, INIT_DONE, 0, 0, {"a.txt", "sub/", "sub/b.txt"}},
    {"NanosecondsNeverCountAsChange",
     base_tree,
     [](F& f) { f.set_time("a.txt", 1700000000, 999999999); },
     INIT_DONE,
     0,
     0,
     {"a.txt", "sub/", "sub/b.txt"}},
    // Stored times have whole seconds: a file rewritten within the second it was stored in
    // is known changed by its size.
    {"RewrittenWithinTheSameSecondIsSentAgain",
     base_tree,
     [](F& f) { f.put("a.txt", "alpha and more", 1700000000, 500000000); },
     {"backup_init", "backup_file", "backup_init", "backup_done"},
     0,
     0,
     {"a.txt", "sub/", "sub/b.txt"}},
    {"ModifiedFileReplacedThenOldDeleted",
     base_tree,
     [](F& f) { f.put("a.txt", "ALPHA", 1700000100); },
     {"backup_init", "backup_file", "backup_init", "backup_done"},
     0,
     0,
     {"a.txt", "sub/", "sub/b.txt"}},
    {"DeletedFileAndItsNowEmptyFolder",
     base_tree,
     [](F& f) { fs::remove(f.local + "/sub/b.txt"); },
     INIT_DONE,
     0,
     0,
     {"a.txt"}},
    {"FileBecomesFolder",
     base_tree,
     [](F& f) {
         fs::remove(f.local + "/a.txt");
         f.put("a.txt/inner.txt", "in");
     },
     {"backup_init", "backup_file", "backup_done"},
     0,
     0,
     {"a.txt/", "a.txt/inner.txt", "sub/", "sub/b.txt"}},
    {"FolderBecomesFile",
     base_tree,
     [](F& f) {
         fs::remove_all(f.local + "/sub");
         f.put("sub", "now a file");
     },
     {"backup_init", "backup_file", "backup_done"},
     0,
     0,
     {"a.txt", "sub"}},
    {"CaseOnlyRenameKeepsTheCofferItem",
     base_tree,
     [](F& f) { fs::rename(f.local + "/a.txt", f.local + "/A.TXT"); },
     INIT_DONE,
     0,
     0,
     {"a.txt", "sub/", "sub/b.txt"}},
    {"TwoNamesThatFoldEqualAreBothKept",
     base_tree,
     [](F& f) { f.put("A.txt", "upper"); },
     {"backup_init", "backup_file", "backup_done"},
     0,
     0,
     {"A.txt", "a.txt", "sub/", "sub/b.txt"}},
    {"MissingLineFolderDeletesNothing",
     base_tree,
     [](F& f) { fs::rename(f.local, f.local + ".unplugged"); },
     INIT_DONE,
     0,
     0,
     {"a.txt", "sub/", "sub/b.txt"}},
    {"LineWithoutSubFolders",
     base_tree,
     [](F& f) { ASSERT_EQ(f.defs.set_text(0, "backups/backup/line/subdir", "no"), 0); },
     INIT_DONE,
     0,
     0,
     {"a.txt"}},
    {"MasksIncludeThenExclude",
     nullptr,
     [](F& f) {
         f.put("keep.txt", "k");
         f.put("skip.log", "s");
         f.put("sub/bad.txt", "b");
         f.put("sub/good.TXT", "g");
         ASSERT_EQ(f.defs.set_text(0, "backups/backup/line/includes/include", "*.txt"), 0);
         ASSERT_EQ(f.defs.set_text(0, "backups/backup/line/excludes/exclude", "bad*"), 0);
     },
     {"new_directory", "backup_init", "backup_file", "backup_file", "backup_done"},
     0,
     0,
     {"keep.txt", "sub/", "sub/good.TXT"}},
    {"UnresolvableParentIsNotSent",
     base_tree,
     [](F& f) {
         f.put("sub/new.txt", "nu");
         f.put("sub/deep/c.txt", "gamma");
         f.put("z.txt", "zeta");
         // Another session removes "sub" behind this client's back: the cached catalog still
         // shows it, so its new sub folder cannot be made and c.txt has nowhere to go.
         clienttest::RawSession other;
         ASSERT_EQ(other.login(testsupport::VAULT_LOGIN, testsupport::VAULT_PASSWORD), 0);
         ASSERT_EQ(other.send("delete_directory", {{"pack_id", f.folder_id("sub")}}), 0);
     },
     // new.txt is refused by the engine, c.txt is never sent, z.txt arrives.
     {"backup_init", "backup_file", "backup_file", "backup_done"},
     1,
     ERR_FAILED,
     {"a.txt", "z.txt"}},
    {"FailedFileKeepsTheOldVersion",
     base_tree,
     [](F& f) {
         f.put("a.txt", "ALPHA", 1700000100);
         g_fail_command = "backup_file";
         set_message_entry(&failing_entry);
     },
     // No second plan: the old pack stays because its replacement never arrived.
     {"backup_init", "backup_file", "backup_done"},
     1,
     ERR_FAILED,
     {"a.txt", "sub/", "sub/b.txt"}},
    {"CancelBetweenFilesStillEndsTheRun",
     nullptr,
     [](F& f) {
         f.put("1.txt", "1");
         f.put("2.txt", "2");
         f.put("3.txt", "3");
         g_cancel_after = 1;
         client_host().cancel_requested = &cancel_after_files;
     },
     {"new_directory", "backup_init", "backup_file", "backup_done"},
     1,
     ERR_CANCELLED,
     {"1.txt"}},
};

TEST_P(BackupMatrix, Run) {
    const MatrixCase& c = GetParam();
    if (c.before) {
        c.before(*this);
        ASSERT_EQ(run(), 0) << get_last_error();
        recorder->clear();
    }
    c.change(*this);
    if (HasFatalFailure()) return;
    const int result = run();
    set_message_entry(nullptr);
    EXPECT_EQ(result, c.result);
    if (c.result) {
        EXPECT_EQ(get_last_error(), c.code);
    }
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(coffer(), c.coffer);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupMatrix, ::testing::ValuesIn(MATRIX),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace backuptest

namespace backuptest {

TEST_F(BackupFixture, PositionsAndDefinitionMarks) {
    put("a.txt", std::string(300, 'a'));
    put("b.txt", std::string(100, 'b'));
    ASSERT_EQ(run(), 0) << get_last_error();
    // 0..100 in steps of 1; then the fixed steps, one position per file by bytes done.
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 8, 10, 11, 12, 19, 20, 80, 100, 100, 0}));
    // The new line folder's id went into the definition, marked for the caller to save.
    const std::string id = xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/folder_id"));
    EXPECT_EQ(id, folder_id(local));
    EXPECT_TRUE(defs.is_marked_different(cursor, "backup/line/folder_id"));
    // The marks stay the caller's: the stored definitions carry the id without them.
    ASSERT_EQ(DataMan::put_backup_defs(defs), 0) << get_last_error();
    EXPECT_TRUE(defs.is_marked_different(cursor, "backup/line/folder_id"));
    xml stored;
    std::string text;
    ASSERT_EQ(DataMan::get_backup_defs(stored), 0) << get_last_error();
    ASSERT_EQ(stored.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(text.find("__different__"), std::string::npos) << text;
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(stored, "backups/backup/line/folder_id")), id);
}

TEST_F(BackupFixture, RefusesBeforeSendingAnything) {
    put("a.txt", "alpha");
    struct Row {
        const char* name;
        std::function<void()> spoil;
        int code;
    };
    const Row rows[] = {
        {"destination gone",
         [&] { ASSERT_EQ(defs.set_text(0, "backups/backup/destination_id", "NOPE0000-00"), 0); },
         ERR_BAD_DATA},
        {"no destination", [&] { ASSERT_EQ(defs.set_text(0, "backups/backup/destination_id", ""), 0); },
         ERR_BAD_DATA},
        {"no coffer key", [] { DataMan::clear_coffer_key(); }, ERR_BAD_DATA},
        {"an item without its description",
         [&] {
             // A pack below a line folder whose description could not be read.
             const std::string line = make_folder("line", "/" + destination);
             const std::string sub = make_folder("kept", "/" + destination + "/" + line);
             xml::node* catalog = DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG));
             xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", sub);
             ASSERT_NE(pack, nullptr);
             (void)DataMan::pack_info(pack);
             xml_nodes::remove(DataMan::doc(), pack, xml_nodes::child(pack, "pack_info"));
         },
         ERR_INVALID_DATA},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DataMan::logout();
        ASSERT_EQ(login(), 0);
        ASSERT_EQ(DataMan::open_cur_coffer(), 0);
        ASSERT_EQ(DataMan::open_catalog(), 0);
        ASSERT_EQ(defs.set_text(0, "backups/backup/destination_id", destination.c_str()), 0);
        r.spoil();
        recorder->clear();
        RecordingProgressBar bar;
        EXPECT_EQ(DataMan::run_backup(defs, cursor, &bar), 1);
        EXPECT_EQ(get_last_error(), r.code);
        EXPECT_TRUE(recorder->exchanges().empty());
        EXPECT_EQ(bar.range_calls, 0);
        EXPECT_TRUE(bar.positions.empty());
    }
}

TEST_F(BackupFixture, WalkLeavesOutWhatCannotBeStoredAndSaysSo) {
    put("a.txt", "alpha");
    put("big.bin", "small at first");
    BackupReport whole;
    ASSERT_EQ(run(&whole), 0) << get_last_error();
    EXPECT_FALSE(whole.partial);
    recorder->clear();
    // Now: links, a FIFO, names a coffer cannot carry, and a file of 4 GiB (sparse).
    fs::create_symlink(local + "/a.txt", local + "/link.txt");
    fs::create_directories(path("elsewhere"));
    put("../elsewhere/secret.txt", "not ours");
    fs::create_directory_symlink(path("elsewhere"), local + "/linked_dir");
    ASSERT_EQ(mkfifo((local + "/pipe").c_str(), 0600), 0);
    put("back\\slash.txt", "b");
    put(std::string("bad\xff") + "name.txt", "b");
    ASSERT_EQ(truncate((local + "/big.bin").c_str(), 4LL << 30), 0);
    BackupReport report;
    ASSERT_EQ(run(&report), 0) << get_last_error();
    EXPECT_TRUE(report.partial);
    EXPECT_EQ(commands(), INIT_DONE);
    // The 4 GiB file keeps its old copy; nothing else arrived.
    EXPECT_EQ(coffer(), (std::set<std::string>{"a.txt", "big.bin"}));
    std::set<std::string> skipped(report.skipped_entries.begin(), report.skipped_entries.end());
    EXPECT_EQ(skipped, (std::set<std::string>{
                           local + "/back\\slash.txt: name not storable",
                           local + "/bad\xffname.txt: name not storable",
                           local + "/big.bin: 4 GiB or larger",
                           local + "/link.txt: symbolic link",
                           local + "/linked_dir: symbolic link",
                           local + "/pipe: not a regular file",
                       }));
    // One summary for the whole run.
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_NE(recorder->shown()[0].text.find("link.txt"), std::string::npos);
}

TEST_F(BackupFixture, SavedWebPageTakesItsCompanionFolderAlong) {
    put("page.html", "<html/>");
    put("page_files/img.png", "png");
    put("page_files/css/site.css", "css");
    ASSERT_EQ(run(), 0) << get_last_error();
    ASSERT_EQ(commands(),
              (std::vector<std::string>{"new_directory", "backup_init", "backup_file", "backup_done"}));
    // Sent without a pack subtype, as one pack of the page and the folder's files.
    EXPECT_EQ(recorder->exchanges()[2].fields.count("pack_subtype"), 0u);
    EXPECT_EQ(coffer(), std::set<std::string>{"page.html"});
    const xml::node* catalog = DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG));
    for (const xml::node* p : xml_nodes::children(catalog, "pack"))
        if (xml_nodes::child_text(DataMan::pack_info(p), "title") == "page.html") {
            EXPECT_EQ(xml_nodes::children(DataMan::pack_info(p), "file").size(), 3u);
        }
}

// The page's folder is a tree like any other: a link in it is left out and named, never
// followed to what it points at.
TEST_F(BackupFixture, LinksInAPageFolderAreLeftOutLikeLinksAnywhereElse) {
    fs::create_directories(path("elsewhere"));
    testsupport::write_file(path("elsewhere/secret.txt"), "not for the coffer");
    put("page.html", "<html/>");
    put("page_files/img.png", "png");
    fs::create_symlink(path("elsewhere/secret.txt"), local + "/page_files/secret.txt");
    fs::create_directory_symlink(path("elsewhere"), local + "/page_files/linked");
    BackupReport report;
    ASSERT_EQ(run(&report), 0) << get_last_error();
    EXPECT_EQ(coffer(), std::set<std::string>{"page.html"});
    const xml::node* catalog = DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG));
    for (const xml::node* p : xml_nodes::children(catalog, "pack"))
        if (xml_nodes::child_text(DataMan::pack_info(p), "title") == "page.html") {
            EXPECT_EQ(xml_nodes::children(DataMan::pack_info(p), "file").size(), 2u)
                << "the page and its image, nothing through a link";
        }
    // Named once each, by the walk of the line.
    EXPECT_TRUE(report.partial);
    EXPECT_EQ(report.skipped_entries,
              (std::vector<std::string>{local + "/page_files/linked: symbolic link",
                                        local + "/page_files/secret.txt: symbolic link"}));

    // A line without its sub folders does not walk into the page's folder: the build names them.
    put("page.html", "<html>changed</html>", 1700000100);
    ASSERT_EQ(defs.set_text(0, "backups/backup/line/subdir", "no"), 0);
    BackupReport again;
    ASSERT_EQ(run(&again), 0) << get_last_error();
    const std::string why = DataMan::left_out_reason_text(DataMan::LeftOutReason::LINK_IN_TREE);
    EXPECT_TRUE(again.partial);
    EXPECT_EQ(again.skipped_entries, (std::vector<std::string>{local + "/page_files/linked: " + why,
                                                               local + "/page_files/secret.txt: " + why}));
}

TEST_F(BackupFixture, LineFolderOutsideTheDestinationIsReplacedAndLeftAlone) {
    const std::string outside = make_folder("elsewhere", "/");
    ASSERT_EQ(defs.set_text(0, "backups/backup/line/folder_id", outside.c_str()), 0);
    put("a.txt", "alpha");
    ASSERT_EQ(run(), 0) << get_last_error();
    const std::string id = xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/folder_id"));
    EXPECT_NE(id, outside);
    EXPECT_EQ(coffer(), std::set<std::string>{"a.txt"});
    EXPECT_EQ(folder_id("elsewhere"), outside);
    // The second run keeps the new folder.
    recorder->clear();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(commands(), INIT_DONE);
}

TEST_F(BackupFixture, LineOfAnotherSystemPlansNothing) {
    put("a.txt", "alpha");
    ASSERT_EQ(run(), 0);
    const std::string line_id = xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/folder_id"));
    ASSERT_EQ(defs.set_text(0, "backups/backup/line/dirname", "C:\\Users\\me\\Documents"), 0);
    recorder->clear();
    BackupReport report;
    ASSERT_EQ(run(&report), 0);
    EXPECT_EQ(commands(), INIT_DONE);
    EXPECT_EQ(coffer(), std::set<std::string>{"a.txt"});
    EXPECT_EQ(report.skipped_lines.size(), 1u);
    EXPECT_TRUE(report.partial);
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/folder_id")), line_id);
}

// A long local folder's title is cut on a whole character: a two-byte letter that would
// straddle the limit is left out, never halved into text that is not UTF-8.
TEST_F(BackupFixture, LongLineFolderTitleIsCutOnAWholeCharacter) {
    constexpr std::size_t TITLE_MAX = 256;
    for (const std::size_t lead_at : {TITLE_MAX - 1, TITLE_MAX - 2}) {
        SCOPED_TRACE(lead_at);
        // "é" (two bytes) from an odd or even offset, so one of them starts at lead_at.
        std::string dir = path("deep" + std::to_string(lead_at)) + "/";
        if ((lead_at - dir.size()) % 2) dir += "a";
        // Two bytes between the names keep the letters' offsets even.
        while (dir.size() < TITLE_MAX + 10) {
            for (int i = 0; i < 60; ++i) dir += "\xc3\xa9";
            dir += "/a";
        }
        ASSERT_EQ(static_cast<unsigned char>(dir[lead_at]), 0xC3u);
        fs::create_directories(dir);
        testsupport::write_file(dir + "/a.txt", "alpha");
        ASSERT_EQ(defs.set_text(0, "backups/backup/line/dirname", dir.c_str()), 0);
        ASSERT_EQ(defs.set_text(0, "backups/backup/line/folder_id", ""), 0);
        ASSERT_EQ(run(), 0) << get_last_error();
        DataMan::CatalogItem line;
        ASSERT_EQ(DataMan::catalog_item(
                      xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/folder_id")), line),
                  0);
        EXPECT_LE(line.title.size(), TITLE_MAX);
        EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(line.title)), line.title) << "not UTF-8";
        EXPECT_EQ(line.title, dir.substr(0, lead_at + 2 <= TITLE_MAX ? TITLE_MAX : lead_at));
    }
}

TEST_F(BackupFixture, PlanningAloneSendsNothing) {
    base_tree(*this);
    std::vector<PlanItem> plan;
    ASSERT_EQ(DataMan::plan_backup(defs, cursor, plan), 0) << get_last_error();
    EXPECT_TRUE(recorder->exchanges().empty());  // not even the line folder is made
    std::vector<std::string> planned;
    for (const PlanItem& p : plan)
        planned.push_back(p.command + " " + p.long_title.substr(p.long_title.find('\\')));
    EXPECT_EQ(planned, (std::vector<std::string>{"new \\a.txt", "new \\sub", "new \\sub\\b.txt"}));
    ASSERT_EQ(run(), 0);
    recorder->clear();
    put("sub/b.txt", "changed", 1700000500);
    ASSERT_EQ(DataMan::plan_backup(defs, cursor, plan), 0);
    EXPECT_TRUE(recorder->exchanges().empty());
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].command, "delete");
    EXPECT_TRUE(plan[0].deferred);
    EXPECT_EQ(plan[1].command, "new");
    // The replacement goes into the folder of the pack it replaces.
    EXPECT_EQ(plan[1].path, plan[0].path);
    EXPECT_EQ(plan[1].parent_id, folder_id("sub"));
}

TEST_F(BackupFixture, DefinitionsTravelWholeAndNeedTheCatalog) {
    xml got;
    ASSERT_EQ(DataMan::get_backup_defs(got), 0) << get_last_error();
    ASSERT_NE(got.root(), nullptr);
    EXPECT_STREQ(got.root()->name, "backups");
    EXPECT_EQ(got.root()->first_child, nullptr);
    ASSERT_EQ(DataMan::put_backup_defs(defs), 0) << get_last_error();
    ASSERT_EQ(DataMan::get_backup_defs(got), 0);
    std::string sent, back;
    ASSERT_EQ(defs.to_string(0, nullptr, sent, xml::TEXT_COMPACT), 0);
    ASSERT_EQ(got.to_string(0, nullptr, back, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(back, sent);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"get_backup_defs", "put_backup_defs", "get_backup_defs"}));

    DataMan::close_catalog();
    recorder->clear();
    EXPECT_EQ(DataMan::put_backup_defs(defs), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_EQ(DataMan::backup_done(), 1);
    EXPECT_TRUE(recorder->exchanges().empty());
    // The builders' message for a closed slot.
    ASSERT_EQ(recorder->shown().size(), 2u);
    EXPECT_EQ(recorder->shown()[0].text_id, ERR_FAILED);
}

// A run recorded: the definition found by name among the saved ones, its time stamped by
// the clock given and the definitions saved after a run that went through. A failed or
// stopped run stamps nothing: it saves the line folder it made, and sends nothing when it
// changed nothing.
TEST_F(BackupFixture, RecordedRunsStampTheirTimeAndSaveOnlyWhatTheyDid) {
    ASSERT_EQ(DataMan::put_backup_defs(defs), 0) << get_last_error();
    xml saved;
    unsigned short at = xml::NO_CURSOR;
    EXPECT_EQ(DataMan::open_backup_definition("weekly", saved, at), 1);
    EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);

    // Stopped after the first file: the line folder is kept, the run is not stamped.
    put("a.txt", "alpha");
    put("b.txt", "beta");
    ASSERT_EQ(DataMan::open_backup_definition("daily", saved, at), 0) << get_last_error();
    EXPECT_EQ(DataMan::backup_definition_index(saved, "daily"), 0);
    const Timestamp noon = time_parse("2026-12-13T12:00:00Z");
    const auto clock = [&] { return noon; };
    g_cancel_after = 1;
    client_host().cancel_requested = &cancel_after_files;
    BackupReport report;
    EXPECT_EQ(DataMan::run_and_record_backup(saved, at, nullptr, report, nullptr, clock), 1);
    EXPECT_EQ(get_last_error(), ERR_CANCELLED);
    client_host().cancel_requested = nullptr;
    xml back;
    ASSERT_EQ(DataMan::load_backup_definitions(back), 0);
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(back, "backups/backup/line/folder_id")), folder_id(local));
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(back, "backups/backup/last_backup")), "");

    ASSERT_EQ(DataMan::open_backup_definition("daily", saved, at), 0) << get_last_error();
    ASSERT_EQ(DataMan::run_and_record_backup(saved, at, nullptr, report, nullptr, clock), 0)
        << get_last_error();
    RestoreReport restored;
    ASSERT_EQ(DataMan::run_and_record_restore(saved, at, nullptr, restored, false, nullptr, clock), 0)
        << get_last_error();
    ASSERT_EQ(DataMan::load_backup_definitions(back), 0);
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(back, "backups/backup/last_backup")), "2026-12-13T12:00:00Z");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(back, "backups/backup/last_restore")), "2026-12-13T12:00:00Z");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(back, "backups/backup/line/folder_id")), folder_id(local));
    // The run marked the folder id it wrote; the stored document holds no marks.
    EXPECT_FALSE(back.has_different_marks(0));

    // A run that fails before doing anything sends no definitions: the edit it was handed
    // (unmarked, not the run's) stays unsaved, and so does any stamp.
    ASSERT_EQ(saved.set_text(at, "backup/destination_id", "NOPE0000-00"), 0);
    recorder->clear();
    EXPECT_EQ(DataMan::run_and_record_backup(saved, at, nullptr, report), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_EQ(DataMan::run_and_record_restore(saved, at, nullptr, restored), 1);
    EXPECT_TRUE(recorder->exchanges().empty()) << commands().front();
    ASSERT_EQ(DataMan::load_backup_definitions(back), 0);
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(back, "backups/backup/destination_id")), destination);
}

// The summary tells a change from a deletion: a changed file's old copy goes as part of
// the change, and only files gone from the disk count as deletions.
TEST_F(BackupFixture, SummaryCountsNewChangedAndDeletedApart) {
    put("a.txt", "alpha");
    put("sub/b.txt", "beta");
    put("c.txt", "gamma");
    ASSERT_EQ(run(), 0) << get_last_error();
    put("a.txt", "ALPHA!", 1700000100);
    put("sub/b.txt", "BETA!", 1700000100);
    fs::remove(local + "/c.txt");
    put("d.txt", "delta");
    BackupReport report;
    ASSERT_EQ(run(&report), 0) << get_last_error();
    EXPECT_EQ(report.files_sent, 3);
    EXPECT_EQ(report.files_changed, 2);
    EXPECT_EQ(report.deletions_planned, 1);
    EXPECT_EQ(coffer(), (std::set<std::string>{"a.txt", "d.txt", "sub/", "sub/b.txt"}));
}

// The packs are built on worker threads ahead of their sends: every file still arrives in
// its own folder, and a build that fails shows its message from the run's thread, in plan
// order, and counts as failed. Nothing stays behind in the temporary folder. The builds
// take their PPMd memory from the builds' budget, and together never hold more than its
// limit of one and a half of the largest file's share.
TEST_F(BackupFixture, PacksBuiltAheadArriveInTheirFoldersAndFailuresSpeakFromTheRun) {
    std::set<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(10 + i) + ".txt";
        put(rel, std::string(100 + 37 * i, static_cast<char>('a' + i % 26)));
        expected.insert(rel);
    }
    for (const char* dir : {"d0/", "d1/", "d2/"}) expected.insert(dir);
    g_vanish = {local + "/d1/f14.txt", local + "/d1/f29.txt"};
    expected.erase("d1/f14.txt");
    expected.erase("d1/f29.txt");
    const std::set<std::string> temp_before = temp_entries();

    codec_set_worker_limit(4);
    const uint64_t one_share = PpmdCoder::run_share(100 + 37 * 29, 20u << 20);
    codec_set_memory_limit(one_share + one_share / 2);
    codec_build_memory_budget().reset_peak();
    set_message_entry(&vanishing_entry);
    g_boxes.clear();
    ui_hooks().message_box = &record_ui_box;
    BackupReport report;
    const int result = run(&report);
    const int code = get_last_error();
    ui_hooks().message_box = nullptr;
    set_message_entry(nullptr);
    codec_set_worker_limit(0);
    codec_set_memory_limit(0);
    g_vanish.clear();

    EXPECT_GT(codec_build_memory_budget().peak(), 0u);
    EXPECT_LE(codec_build_memory_budget().peak(), one_share + one_share / 2);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, ERR_FAILED);
    EXPECT_EQ(coffer(), expected);
    EXPECT_EQ(report.files_sent, 28);
    ASSERT_EQ(report.failed_items.size(), 2u);
    EXPECT_EQ(report.failed_items[0].rfind(local + "/d1/f14.txt: ", 0), 0u) << report.failed_items[0];
    EXPECT_EQ(report.failed_items[1].rfind(local + "/d1/f29.txt: ", 0), 0u) << report.failed_items[1];
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_NE(g_boxes[0].first.find("f14.txt"), std::string::npos) << g_boxes[0].first;
    EXPECT_NE(g_boxes[1].first.find("f29.txt"), std::string::npos) << g_boxes[1].first;
    for (const auto& box : g_boxes) EXPECT_EQ(box.second, std::this_thread::get_id());
    const std::set<std::string> temp_after = temp_entries();
    std::vector<std::string> left;
    for (const std::string& name : temp_after)
        if (!temp_before.count(name)) left.push_back(name);
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace backuptest

namespace backuptest {

// A cancel while packs are being built ahead ends the run after the file in hand: the
// files not sent yet never arrive, their packs (built or half-built by the workers) leave
// nothing in the temporary folder, and their builds' messages are never shown. A build in
// progress is stopped, not waited for: f12 is a sparse file of 2 GiB, of which a prompt
// stop reads a few chunks.
TEST_F(BackupFixture, CancelWhilePacksAreBuiltAheadLeavesNothingBehind) {
    for (int i = 0; i < 24; ++i) put("f" + std::to_string(10 + i) + ".txt", std::string(2000 + i, 'x'));
    fs::resize_file(local + "/f12.txt", uint64_t(2) << 30);
    g_vanish = {local + "/f13.txt"};  // built ahead but never sent: its message must not show
    const std::set<std::string> temp_before = temp_entries();

    codec_set_worker_limit(4);
    set_message_entry(&vanishing_entry);
    g_boxes.clear();
    ui_hooks().message_box = &record_ui_box;
    g_cancel_after = 2;
    client_host().cancel_requested = &cancel_after_files;
    BackupReport report;
    const uint64_t read_before = bytes_read_by_process();
    const int result = run(&report);
    const int code = get_last_error();
    const uint64_t read_during = bytes_read_by_process() - read_before;
    ui_hooks().message_box = nullptr;
    codec_set_worker_limit(0);
    g_vanish.clear();

    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, ERR_CANCELLED);
    EXPECT_LT(read_during, uint64_t(256) << 20);
    EXPECT_EQ(report.files_sent, 2);
    EXPECT_EQ(coffer(), (std::set<std::string>{"f10.txt", "f11.txt"}));
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front().first;
    std::vector<std::string> left;
    for (const std::string& name : temp_entries())
        if (!temp_before.count(name)) left.push_back(name);
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace backuptest
