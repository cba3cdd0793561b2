// The restore run against the real engine: packs laid into the coffer as a backup lays them
// out (destination, line folder, sub folders, one pack per file, built with the codec and
// sent with the client's requests), then restored onto an altered local tree.
#include "client/restore_run.h"

#include "client/backup_records.h"
#include "client/backup_run.h"
#include "client/client_document.h"
#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/envelope.h"
#include "codec/pack_file.h"
#include "codec/pack_header.h"
#include "codec/pack_info.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/store/pack_handoff.h"
#include "engine/store/store_layout.h"
#include "tests/client/client_test_support.h"
#include "tests/support/command_runner.h"
#include "tests/support/damaged_seal.h"
#include "tests/support/unreadable_folder.h"
#include "tests/support/vault_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

void set_mtime(const std::string& path, long long seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

long long mtime_seconds(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec;
}

// Every regular file below root with its content, by relative path.
std::map<std::string, std::string> tree_files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path().string());
    return files;
}

// A progress bar that does something once, when the run has restored its first item (the
// user at work while a restore runs).
class ActingProgressBar : public RecordingProgressBar {
public:
    explicit ActingProgressBar(std::function<void()> act) : act_(std::move(act)) {}
    void set_pos(int pos) override {
        RecordingProgressBar::set_pos(pos);
        if (pos > 2 && pos < 100 && act_) std::exchange(act_, nullptr)();
    }

private:
    std::function<void()> act_;
};

class RestoreRunTest : public testsupport::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(defs.create(nullptr, "backups"), 0);
        ASSERT_EQ(defs.add_element(0, "backups/backup"), 0);
        ASSERT_EQ(defs.open_cursor(&backup, 0, "backups/backup"), 0);
        ASSERT_EQ(defs.set_text(backup, "backup/name", "docs"), 0);
        destination_id = new_folder("Backups", "/");
        ASSERT_EQ(defs.set_text(backup, "backup/destination_id", destination_id.c_str()), 0);
        destination_long_id = "/" + destination_id;
    }

    // A folder of the coffer made with the client's request; its id.
    std::string new_folder(const std::string& title, const std::string& parent_long_id) {
        std::string id;
        EXPECT_EQ(DataMan::new_directory(title, id, parent_long_id), 0) << get_last_error();
        return id;
    }

    // A pack of the one file as a backup builds it: titled by the file name (or the title).
    std::string build_pack(const std::string& file, const std::string& title = {}) {
        xml filelist;
        EXPECT_EQ(filelist.create(nullptr, "filelist"), 0);
        EXPECT_EQ(filelist.set_text(0, "filelist/title",
                                    (title.empty() ? fs::path(file).filename().string() : title).c_str()),
                  0);
        EXPECT_EQ(filelist.set_text(0, "filelist/owner", "Cofferette"), 0);
        EXPECT_EQ(filelist.set_text(0, "filelist/compress", "1"), 0);
        EXPECT_EQ(filelist.set_text(0, "filelist/file/fullfilename", file.c_str()), 0);
        std::string target;
        EXPECT_EQ(make_temp_file_name(target), 0);
        PackFile pack;
        EXPECT_EQ(pack.create_from_filelist(filelist, target, clienttest::coffer_key(), nullptr), 0)
            << get_last_error();
        return target;
    }

    // Sends the pack into the folder; the new pack's id.
    std::string new_pack(const std::string& pack_file, const std::string& folder_id) {
        const std::set<std::string> before = catalog_ids();
        EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(pack_file), folder_id, "file"), 0)
            << get_last_error();
        for (const std::string& id : catalog_ids())
            if (!before.contains(id)) return id;
        ADD_FAILURE() << "no new pack in the catalog";
        return {};
    }

    std::set<std::string> catalog_ids() {
        std::set<std::string> ids;
        for (const xml::node* p :
             xml_nodes::children(xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog"), "pack"))
            ids.insert(xml_nodes::child_text(p, "pack_id"));
        return ids;
    }

    // A line for the local folder, with its folder in the coffer made inside the
    // destination; the folder's id.
    std::string add_line(const std::string& dirname) {
        const std::string line_id = new_folder(dirname, destination_long_id);
        const std::string n = std::to_string(line_count++);
        const std::string line = "backup/line[" + n + "]";
        EXPECT_EQ(defs.add_element(backup, "backup/line"), 0);
        EXPECT_EQ(defs.set_text(backup, (line + "/dirname").c_str(), dirname.c_str()), 0);
        EXPECT_EQ(defs.set_text(backup, (line + "/subdir").c_str(), "yes"), 0);
        EXPECT_EQ(defs.set_text(backup, (line + "/folder_id").c_str(), line_id.c_str()), 0);
        return line_id;
    }

    // The local tree below dirname laid out in the line folder: a coffer folder per sub
    // folder, a pack per file. Pack ids by relative path.
    std::map<std::string, std::string> lay_out(const std::string& dirname, const std::string& line_id) {
        std::map<std::string, std::string> folder_long_ids{{".", destination_long_id + "/" + line_id}};
        std::map<std::string, std::string> folder_ids{{".", line_id}};
        std::map<std::string, std::string> packs;
        std::vector<fs::path> entries;
        for (const auto& e : fs::recursive_directory_iterator(dirname)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        for (const fs::path& p : entries) {
            const std::string rel = fs::relative(p, dirname).string();
            const std::string parent = fs::relative(p, dirname).parent_path().string();
            const std::string key = parent.empty() ? "." : parent;
            if (fs::is_directory(p)) {
                const std::string id = new_folder(p.filename().string(), folder_long_ids[key]);
                folder_ids[rel] = id;
                folder_long_ids[rel] = folder_long_ids[key] + "/" + id;
            } else {
                packs[rel] = new_pack(build_pack(p.string()), folder_ids[key]);
            }
        }
        return packs;
    }

    int restore() { return DataMan::run_restore(defs, backup, &bar, &report); }

    // The pack file of the id in every container.
    std::vector<std::string> stored_pack_files(const std::string& pack_id) {
        std::vector<std::string> found;
        for (int i = 0; i < containers; ++i)
            for (const auto& e : fs::recursive_directory_iterator(container(i)))
                if (e.path().filename() == pack_file_name(pack_id)) found.push_back(e.path().string());
        return found;
    }

    // A tree of three levels with times that have a fraction of a second.
    void make_tree(const std::string& root) {
        fs::create_directories(root + "/sub/deeper");
        write_file(root + "/a.txt", "alpha\n");
        write_file(root + "/sub/b.bin", std::string(70000, '\x7f') + "end");
        write_file(root + "/sub/deeper/c.txt", "gamma\n");
        write_file(root + "/sub/deeper/d e.txt", "");
        set_mtime(root + "/a.txt", 1600000000, 500000000);
        set_mtime(root + "/sub/b.bin", 1500000001, 999999999);
        set_mtime(root + "/sub/deeper/c.txt", 1400000002, 1);
        set_mtime(root + "/sub/deeper/d e.txt", 1300000003, 0);
    }

    // The pack of the two that the run restores first (the catalog's order).
    std::string restored_first(const std::string& one, const std::string& other) {
        for (const xml::node* p : xml_nodes::children(
                 xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog"), "pack")) {
            const std::string id = xml_nodes::child_text(p, "pack_id");
            if (id == one || id == other) return id;
        }
        ADD_FAILURE() << "neither pack is in the catalog";
        return {};
    }

    xml defs;
    unsigned short backup = xml::NO_CURSOR;
    std::string destination_id, destination_long_id;
    int line_count = 0;
    RecordingProgressBar bar;
    RestoreReport report;
};

TEST_F(RestoreRunTest, RoundTripRestoresContentAndTimesThenFetchesNothing) {
    const std::string local = path("home/docs");
    make_tree(local);
    ASSERT_EQ(run_command("cp -a '" + local + "' '" + path("reference") + "'").exit_code, 0);
    const auto packs = lay_out(local, add_line(local));
    ASSERT_EQ(packs.size(), 4u);

    // Alter the tree: a changed file (its time older than the stored one: a newer file
    // would be kept), a deleted file, a deleted sub tree, a local extra.
    write_file(local + "/a.txt", "changed locally\n");
    set_mtime(local + "/a.txt", 1599999999, 0);
    fs::remove(local + "/sub/b.bin");
    fs::remove_all(local + "/sub/deeper");
    write_file(local + "/extra.txt", "mine");
    recorder->clear();

    ASSERT_EQ(restore(), 0) << get_last_error();
    EXPECT_EQ(report.fetched, 4);
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(bar.low, 0);
    EXPECT_EQ(bar.high, 100);
    EXPECT_EQ(bar.step, 1);
    EXPECT_EQ(bar.positions,
              (std::vector<int>{0, 1, 2, 2 + 98 / 4, 2 + 98 * 2 / 4, 2 + 98 * 3 / 4, 100, 100, 0}));
    EXPECT_EQ(commands(), (std::vector<std::string>(4, "get_pack")));

    // diff -r sees only the local extra, which the restore left alone.
    const auto diff = run_command("diff -r '" + path("reference") + "' '" + local + "'");
    EXPECT_EQ(diff.output, "Only in " + local + ": extra.txt\n");
    EXPECT_EQ(read_file(local + "/extra.txt"), "mine");
    for (const char* rel : {"a.txt", "sub/b.bin", "sub/deeper/c.txt", "sub/deeper/d e.txt"})
        EXPECT_EQ(mtime_seconds(local + "/" + rel), mtime_seconds(path("reference") + "/" + rel)) << rel;

    // An immediate second restore finds every file unchanged.
    recorder->clear();
    bar = RecordingProgressBar{};
    ASSERT_EQ(restore(), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 1, 2, 100, 0}));
    EXPECT_TRUE(recorder->shown().empty());
}

// The backup run lays the tree out itself (a saved page travels with its companion
// folder); the restore brings back what was altered or deleted.
TEST_F(RestoreRunTest, BackupThenRestoreRoundTrip) {
    const std::string local = path("home/docs");
    make_tree(local);
    fs::create_directories(local + "/web/page_files");
    write_file(local + "/web/page.html", "<html><img src=page_files/i.png></html>");
    write_file(local + "/web/page_files/i.png", std::string(300, '\x89'));
    set_mtime(local + "/web/page.html", 1200000000, 250000000);
    ASSERT_EQ(defs.set_text(backup, "backup/line/dirname", local.c_str()), 0);
    ASSERT_EQ(defs.set_text(backup, "backup/line/subdir", "yes"), 0);
    ASSERT_EQ(DataMan::run_backup(defs, backup, nullptr), 0) << get_last_error();
    ASSERT_EQ(run_command("cp -a '" + local + "' '" + path("reference") + "'").exit_code, 0);

    fs::remove_all(local + "/sub");
    fs::remove_all(local + "/web");
    write_file(local + "/a.txt", "changed locally\n");
    set_mtime(local + "/a.txt", 1599999999, 0);
    recorder->clear();
    ASSERT_EQ(restore(), 0) << get_last_error();
    EXPECT_EQ(report.fetched, 5);  // four files and the page with its folder
    EXPECT_EQ(run_command("diff -r '" + path("reference") + "' '" + local + "'").output, "");
    for (const char* rel : {"a.txt", "sub/b.bin", "sub/deeper/c.txt", "sub/deeper/d e.txt", "web/page.html"})
        EXPECT_EQ(mtime_seconds(local + "/" + rel), mtime_seconds(path("reference") + "/" + rel)) << rel;

    recorder->clear();
    ASSERT_EQ(restore(), 0);
    EXPECT_TRUE(commands().empty());
}

TEST_F(RestoreRunTest, NeverBackedUpRestoresNothing) {
    add_line(path("home/never"));
    recorder->clear();
    ASSERT_EQ(restore(), 0);
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 1, 2, 100, 0}));
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(fs::exists(path("home/never")));
}

TEST_F(RestoreRunTest, MissingDestinationTouchesNothing) {
    recorder->clear();
    for (const char* id : {"", "zzzzzzzz-00"}) {
        ASSERT_EQ(defs.set_text(backup, "backup/destination_id", id), 0);
        EXPECT_EQ(restore(), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        EXPECT_EQ(bar.range_calls, 0);
        EXPECT_TRUE(bar.positions.empty());
        EXPECT_TRUE(commands().empty());
        EXPECT_TRUE(recorder->shown().empty());
    }
}

TEST_F(RestoreRunTest, TimesComparedToTheWholeSecond) {
    const std::string local = path("home/docs");
    make_tree(local);
    lay_out(local, add_line(local));
    // Same second, another fraction: unchanged. A second earlier: fetched again.
    set_mtime(local + "/a.txt", 1600000000, 1);
    set_mtime(local + "/sub/b.bin", 1500000000, 999999999);
    recorder->clear();
    ASSERT_EQ(restore(), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"get_pack"}));
    EXPECT_EQ(mtime_seconds(local + "/sub/b.bin"), 1500000001);
    EXPECT_FALSE(report.partial);
}

// A local file written after the backup is the user's newer work: it stays, the run says
// so and still succeeds, unless newer files are to be replaced.
TEST_F(RestoreRunTest, ANewerLocalFileIsKeptUnlessNewerFilesAreToBeReplaced) {
    const std::string local = path("home/docs");
    make_tree(local);
    lay_out(local, add_line(local));
    write_file(local + "/a.txt", "edited after the backup\n");  // written now
    write_file(local + "/sub/b.bin", "edited a second later");
    set_mtime(local + "/sub/b.bin", 1500000002, 0);
    write_file(local + "/sub/deeper/c.txt", "an older copy");
    set_mtime(local + "/sub/deeper/c.txt", 1400000001, 999999999);
    fs::remove(local + "/sub/deeper/d e.txt");
    recorder->clear();

    ASSERT_EQ(restore(), 0) << get_last_error();
    EXPECT_TRUE(report.partial);
    std::vector<std::string> kept = report.kept_newer;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{local + "/a.txt", local + "/sub/b.bin"}));
    EXPECT_EQ(report.fetched, 2);
    EXPECT_EQ(commands(), (std::vector<std::string>(2, "get_pack")));
    EXPECT_EQ(read_file(local + "/a.txt"), "edited after the backup\n");
    EXPECT_EQ(read_file(local + "/sub/b.bin"), "edited a second later");
    EXPECT_EQ(read_file(local + "/sub/deeper/c.txt"), "gamma\n");
    EXPECT_TRUE(fs::exists(local + "/sub/deeper/d e.txt"));
    EXPECT_EQ(shown_ids(), (std::vector<int>{TEXT_RESTORE_KEPT_NEWER}));

    recorder->clear();
    ASSERT_EQ(DataMan::run_restore(defs, backup, &bar, &report, true), 0) << get_last_error();
    EXPECT_FALSE(report.partial);
    EXPECT_TRUE(report.kept_newer.empty());
    EXPECT_EQ(commands(), (std::vector<std::string>(2, "get_pack")));
    EXPECT_EQ(read_file(local + "/a.txt"), "alpha\n");
    EXPECT_EQ(mtime_seconds(local + "/sub/b.bin"), 1500000001);
    EXPECT_TRUE(recorder->shown().empty());
}

// A saved page travels with its companion folder: a newer file in that folder keeps the
// whole pack back, the page included.
TEST_F(RestoreRunTest, ANewerCompanionFileKeepsItsPageBack) {
    const std::string local = path("home/docs");
    fs::create_directories(local + "/web/page_files");
    write_file(local + "/web/page.html", "<html><img src=page_files/i.png></html>");
    write_file(local + "/web/page_files/i.png", std::string(300, '\x89'));
    set_mtime(local + "/web/page.html", 1200000000, 0);
    set_mtime(local + "/web/page_files/i.png", 1200000000, 0);
    ASSERT_EQ(defs.set_text(backup, "backup/line/dirname", local.c_str()), 0);
    ASSERT_EQ(defs.set_text(backup, "backup/line/subdir", "yes"), 0);
    ASSERT_EQ(DataMan::run_backup(defs, backup, nullptr), 0) << get_last_error();

    fs::remove(local + "/web/page.html");
    write_file(local + "/web/page_files/i.png", "drawn again");
    recorder->clear();
    ASSERT_EQ(restore(), 0) << get_last_error();
    EXPECT_TRUE(report.partial);
    EXPECT_EQ(report.kept_newer, (std::vector<std::string>{local + "/web/page_files/i.png"}));
    EXPECT_FALSE(fs::exists(local + "/web/page.html"));
    EXPECT_EQ(read_file(local + "/web/page_files/i.png"), "drawn again");

    ASSERT_EQ(DataMan::run_restore(defs, backup, &bar, &report, true), 0) << get_last_error();
    EXPECT_TRUE(fs::exists(local + "/web/page.html"));
    EXPECT_EQ(read_file(local + "/web/page_files/i.png"), std::string(300, '\x89'));
}

// Titles from the coffer that would leave the line's folder are refused before anything is
// fetched; the other packs are restored.
TEST_F(RestoreRunTest, UnsafeTitlesWriteNothingOutsideTheLineFolder) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    write_file(local + "/good.txt", "good");
    const std::string line_id = add_line(local);
    const std::string line_long_id = destination_long_id + "/" + line_id;
    lay_out(local, line_id);
    write_file(path("payload.txt"), "evil");
    for (const char* title : {"..", ".", "a/b", "a\\b"})
        new_pack(build_pack(path("payload.txt"), title), line_id);
    const std::string up = new_folder("..", line_long_id);
    new_pack(build_pack(path("payload.txt")), up);
    fs::remove(local + "/good.txt");
    const auto before = tree_files(path("home"));
    recorder->clear();

    EXPECT_EQ(restore(), 1);
    EXPECT_EQ(get_last_error(), ERR_FAILED);
    EXPECT_EQ(commands(), (std::vector<std::string>{"get_pack"}));  // the good file only
    EXPECT_EQ(read_file(local + "/good.txt"), "good");
    auto after = tree_files(path("home"));
    after.erase("docs/good.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(report.skipped.size(), 5u);
    for (const RestoreSkip& s : report.skipped) EXPECT_TRUE(s.unsafe) << s.reason;
    EXPECT_EQ(shown_ids(), (std::vector<int>{TEXT_RESTORE_REFUSED}));
    EXPECT_EQ(bar.positions.back(), 0);
}

// A pack whose own file list names "../x" is refused after the fetch, before extraction.
TEST_F(RestoreRunTest, UnsafeMemberNameWritesNothingOutsideTheFolder) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    write_file(local + "/x", "local x");
    const std::string line_id = add_line(local);
    const std::string honest = build_pack(local + "/x");
    // The same content, its file list re-sealed with the member renamed.
    const std::string key = clienttest::coffer_key();
    PackInfo info;
    ASSERT_EQ(pack_read_info(honest, key, info), 0);
    info.members.front().name = "../x";
    std::string text, sealed;
    ASSERT_EQ(pack_info_build(info, text), 0);
    ASSERT_EQ(pack_info_seal(text, key.c_str(), sealed), 0);
    const std::string plain = path("plain"), crafted = path("crafted.pck");
    ASSERT_EQ(decrypt_file(honest, plain, key.c_str(), nullptr), 0);
    ASSERT_EQ(encrypt_file(plain, crafted, key.c_str(), sealed.c_str(), "Cofferette", nullptr), 0);
    new_pack(crafted, line_id);
    fs::remove(local + "/x");
    recorder->clear();

    EXPECT_EQ(restore(), 1);
    EXPECT_EQ(get_last_error(), ERR_FAILED);
    EXPECT_EQ(commands(), (std::vector<std::string>{"get_pack"}));
    EXPECT_FALSE(fs::exists(path("home/x")));
    EXPECT_FALSE(fs::exists(local + "/x"));
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_TRUE(report.skipped[0].unsafe);
    EXPECT_EQ(shown_ids(), (std::vector<int>{TEXT_RESTORE_REFUSED}));
}

// A member that fails to decode half way leaves the old local file as it was and stops the run.
TEST_F(RestoreRunTest, DecodeFailureKeepsTheOldFile) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 100003) + ",";
    write_file(local + "/big.csv", big);
    const auto packs = lay_out(local, add_line(local));
    // The stored pack's envelope stays sound; a byte inside the compressed member flips.
    const std::string key = clienttest::coffer_key();
    const auto stored = stored_pack_files(packs.at("big.csv"));
    ASSERT_EQ(stored.size(), static_cast<size_t>(containers));
    PackHeader header;
    ASSERT_EQ(pack_read_header(stored[0], header), 0);
    const std::string plain = path("plain"), damaged = path("damaged.pck");
    ASSERT_EQ(decrypt_file(stored[0], plain, key.c_str(), nullptr), 0);
    std::string bytes = read_file(plain);
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() - 20] ^= 0x55;
    write_file(plain, bytes);
    ASSERT_EQ(encrypt_file(plain, damaged, key.c_str(), header.pack_info->c_str(), "Cofferette", nullptr), 0);
    for (const std::string& file : stored) fs::copy_file(damaged, file, fs::copy_options::overwrite_existing);

    write_file(local + "/big.csv", "the old local version");
    set_mtime(local + "/big.csv", 1000000000, 0);
    recorder->clear();
    EXPECT_EQ(restore(), 1);
    EXPECT_EQ(get_last_error(), ERR_FAILED);
    EXPECT_EQ(read_file(local + "/big.csv"), "the old local version");
    EXPECT_EQ(mtime_seconds(local + "/big.csv"), 1000000000);
    EXPECT_EQ(tree_files(local).size(), 1u);  // no temporary file left beside it
    EXPECT_EQ(bar.positions.back(), 0);
}

// A pack whose description does not read holds back only itself: every other pack is
// restored, the run succeeds, and the report and the summary name the pack. One line holds
// a pack stored damaged (its catalog description does not read either), the other one
// damaged later in every container (the extraction finds it).
TEST_F(RestoreRunTest, ADamagedDescriptionHoldsBackOnlyItsOwnPack) {
    const std::string key = clienttest::coffer_key();
    struct Line {
        std::string local;
        bool stored_damaged;
        std::string damaged_id;
    };
    Line lines[] = {{path("home/stored"), true, {}}, {path("home/later"), false, {}}};
    for (Line& l : lines) {
        fs::create_directories(l.local);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(l.local + "/" + name, name);
        const std::string line_id = add_line(l.local);
        const auto packs = lay_out(l.local, line_id);
        const auto stored = stored_pack_files(packs.at("c.txt"));
        ASSERT_EQ(stored.size(), static_cast<size_t>(containers));
        l.damaged_id = packs.at("c.txt");
        if (l.stored_damaged) {
            const std::string copy = path("damaged.pck");
            fs::copy_file(stored[0], copy, fs::copy_options::overwrite_existing);
            ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(copy, key));
            l.damaged_id = new_pack(copy, line_id);
        } else {
            for (const std::string& file : stored)
                ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(file, key));
        }
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) fs::remove(l.local + "/" + name);
    }
    recorder->clear();

    EXPECT_EQ(restore(), 0) << get_last_error();
    ASSERT_EQ(report.skipped.size(), 2u);
    ASSERT_EQ(shown_ids(), (std::vector<int>{TEXT_PACK_DAMAGED}));
    for (const Line& l : lines) {
        SCOPED_TRACE(l.local);
        EXPECT_EQ(read_file(l.local + "/a.txt"), "a.txt");
        EXPECT_EQ(read_file(l.local + "/b.txt"), "b.txt");
        EXPECT_EQ(fs::exists(l.local + "/c.txt"), l.stored_damaged);
        const auto skip = std::find_if(report.skipped.begin(), report.skipped.end(),
                                       [&](const RestoreSkip& s) { return s.pack_id == l.damaged_id; });
        ASSERT_NE(skip, report.skipped.end());
        EXPECT_TRUE(skip->damaged);
        EXPECT_FALSE(skip->unsafe);
        const std::string named =
            "The pack " + l.damaged_id + (l.stored_damaged ? "" : " \"c.txt\"") + " in the folder ";
        EXPECT_EQ(skip->reason.find(named), 0u) << skip->reason;
        EXPECT_NE(recorder->shown()[0].text.find(named), std::string::npos) << recorder->shown()[0].text;
    }
}

// The same over two containers: a pack file's copies can fail each in its own way.
class RestoreRunTwoContainersTest : public RestoreRunTest {
protected:
    RestoreRunTwoContainersTest() { containers = 2; }
};

// A pack file of which no container holds a whole copy, gone from every container or with an
// envelope that no longer checks out in each, holds back only its own pack, named like one
// whose description does not read; once whole again, it is restored.
TEST_F(RestoreRunTwoContainersTest, NoWholeCopyOfAPackFileHoldsBackOnlyItsOwnPack) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> fault;
    };
    const Case cases[] = {
        {"gone", [](const std::string& file) { fs::remove(file); }},
        {"flipped",
         [](const std::string& file) {
             std::string bytes = read_file(file);
             bytes[bytes.size() / 2] ^= 0x10;
             write_file(file, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = path(std::string("home/") + c.name);
        fs::create_directories(local);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(local + "/" + name, name);
        const auto packs = lay_out(local, add_line(local));
        const auto stored = stored_pack_files(packs.at("b.txt"));
        ASSERT_EQ(stored.size(), static_cast<size_t>(containers));
        const std::string whole = read_file(stored[0]);
        for (const std::string& file : stored) c.fault(file);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) fs::remove(local + "/" + name);
        recorder->clear();

        EXPECT_EQ(restore(), 0) << get_last_error();
        EXPECT_EQ(read_file(local + "/a.txt"), "a.txt");
        EXPECT_EQ(read_file(local + "/c.txt"), "c.txt");
        EXPECT_FALSE(fs::exists(local + "/b.txt"));
        ASSERT_EQ(report.skipped.size(), 1u);
        EXPECT_EQ(report.skipped[0].pack_id, packs.at("b.txt"));
        EXPECT_TRUE(report.skipped[0].damaged);
        EXPECT_FALSE(report.skipped[0].unsafe);
        const std::string& reason = report.skipped[0].reason;
        EXPECT_EQ(reason.find("The pack " + packs.at("b.txt") + " \"b.txt\" in the folder "), 0u) << reason;
        EXPECT_NE(reason.find(" is damaged: no container holds a whole copy of its file."), std::string::npos)
            << reason;
        EXPECT_EQ(shown_ids(), (std::vector<int>{TEXT_PACK_DAMAGED}));

        for (const std::string& file : stored) write_file(file, whole);
        for (const char* name : {"a.txt", "c.txt"}) fs::remove(local + "/" + name);
        ASSERT_EQ(restore(), 0) << get_last_error();
        EXPECT_TRUE(report.skipped.empty());
        EXPECT_EQ(read_file(local + "/b.txt"), "b.txt");
    }
}

// What is not the pack file's own loss still stops the run: a copy that fails its checksum
// beside one that cannot be read (its folder refuses) may be whole once the disk answers.
TEST_F(RestoreRunTwoContainersTest, OtherFaultsOfAPackFileStillStopTheRun) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    for (const char* name : {"a.txt", "c.txt"}) write_file(local + "/" + name, name);
    const auto packs = lay_out(local, add_line(local));
    const auto stored = stored_pack_files(packs.at("a.txt"));
    ASSERT_EQ(stored.size(), 2u);
    std::string bytes = read_file(stored[0]);
    bytes[bytes.size() / 2] ^= 0x10;
    write_file(stored[0], bytes);
    for (const char* name : {"a.txt", "c.txt"}) fs::remove(local + "/" + name);
    {
        testsupport::UnreadableFolder refusing(fs::path(stored[1]).parent_path().string());
        if (!refusing.ok()) GTEST_SKIP() << "no folder can be made unreadable here";
        EXPECT_EQ(restore(), 1);
        EXPECT_EQ(get_last_error(), ERR_FAILED);
    }
    for (const RestoreSkip& s : report.skipped) EXPECT_FALSE(s.damaged) << s.reason;
    EXPECT_FALSE(fs::exists(local + "/a.txt"));
}

// A recorded run that skipped a damaged pack marks nothing that would hide the pack later:
// once a whole copy is back in the containers, the next recorded run restores its file.
TEST_F(RestoreRunTest, ASkippedDamagedPackIsRestoredOnceItReadsAgain) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    for (const char* name : {"a.txt", "c.txt"}) write_file(local + "/" + name, name);
    const auto packs = lay_out(local, add_line(local));
    const auto stored = stored_pack_files(packs.at("c.txt"));
    ASSERT_EQ(stored.size(), static_cast<size_t>(containers));
    const std::string whole = path("whole.pck");
    fs::copy_file(stored[0], whole);
    for (const std::string& file : stored)
        ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(file, clienttest::coffer_key()));
    for (const char* name : {"a.txt", "c.txt"}) fs::remove(local + "/" + name);

    ASSERT_EQ(DataMan::run_and_record_restore(defs, backup, &bar, report), 0) << get_last_error();
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_TRUE(report.skipped[0].damaged);
    EXPECT_EQ(read_file(local + "/a.txt"), "a.txt");
    EXPECT_FALSE(fs::exists(local + "/c.txt"));
    EXPECT_NE(xml_nodes::child_text(defs.cursor_base(backup), "last_restore"), "");

    for (const std::string& file : stored) fs::copy_file(whole, file, fs::copy_options::overwrite_existing);
    ASSERT_EQ(DataMan::run_and_record_restore(defs, backup, &bar, report), 0) << get_last_error();
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(report.fetched, 1);
    EXPECT_EQ(read_file(local + "/c.txt"), "c.txt");
}

TEST_F(RestoreRunTest, LocalFolderWhereAFileGoesStopsTheRun) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    write_file(local + "/a.txt", "a");
    write_file(local + "/b.txt", "b");
    lay_out(local, add_line(local));
    fs::remove(local + "/a.txt");
    fs::remove(local + "/b.txt");
    fs::create_directories(local + "/b.txt");
    write_file(local + "/b.txt/inside", "kept");
    recorder->clear();

    EXPECT_EQ(restore(), 1);
    EXPECT_EQ(get_last_error(), ERR_FAILED);
    EXPECT_EQ(read_file(local + "/a.txt"), "a");  // restored before the stop
    EXPECT_EQ(read_file(local + "/b.txt/inside"), "kept");
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 1, 2, 2 + 98 / 2, 0}));
}

TEST_F(RestoreRunTest, FileWhereAFolderGoesStopsTheRunWithItsMessage) {
    const std::string local = path("home/docs");
    fs::create_directories(local + "/sub");
    write_file(local + "/sub/s.txt", "s");
    lay_out(local, add_line(local));
    fs::remove_all(local + "/sub");
    write_file(local + "/sub", "a file");
    recorder->clear();

    EXPECT_EQ(restore(), 1);
    EXPECT_EQ(get_last_error(), ERR_FAILED);
    ASSERT_EQ(shown_ids(), (std::vector<int>{ERR_CANT_CREATE_DIR}));
    EXPECT_NE(recorder->shown()[0].text.find(local + "/sub"), std::string::npos) << recorder->shown()[0].text;
    EXPECT_EQ(read_file(local + "/sub"), "a file");
    EXPECT_EQ(bar.positions.back(), 0);
}

// Sub folders are reached without following links: a link on the way is refused, and what
// it points to stays untouched.
TEST_F(RestoreRunTest, LinkOnTheWayIsRefused) {
    const std::string local = path("home/docs");
    fs::create_directories(local + "/sub");
    write_file(local + "/sub/s.txt", "s");
    write_file(local + "/top.txt", "t");
    write_file(local + "/linked.txt", "l");
    set_mtime(local + "/linked.txt", 1000000000, 0);  // the link made below is newer
    lay_out(local, add_line(local));
    fs::remove_all(local + "/sub");
    fs::remove(local + "/top.txt");
    fs::remove(local + "/linked.txt");
    fs::create_directories(path("elsewhere"));
    write_file(path("elsewhere/linked.txt"), "outside");
    fs::create_directory_symlink(path("elsewhere"), local + "/sub");
    fs::create_symlink(path("elsewhere/linked.txt"), local + "/linked.txt");
    recorder->clear();

    EXPECT_EQ(restore(), 1);
    EXPECT_EQ(get_last_error(), ERR_FAILED);
    EXPECT_EQ(tree_files(path("elsewhere")), (std::map<std::string, std::string>{{"linked.txt", "outside"}}));
    EXPECT_TRUE(fs::is_symlink(local + "/linked.txt"));
    EXPECT_EQ(read_file(local + "/top.txt"), "t");
    ASSERT_EQ(report.skipped.size(), 2u);
    for (const RestoreSkip& s : report.skipped) EXPECT_TRUE(s.unsafe) << s.reason;
}

// Packs below a destination folder of no line, and lines of another system, are left out
// and said so; the run still succeeds.
TEST_F(RestoreRunTest, PacksOfNoLineAndForeignLinesAreLeftOut) {
    write_file(path("f.txt"), "f");
    const std::string orphan = new_folder("made by hand", destination_long_id);
    new_pack(build_pack(path("f.txt")), orphan);
    const std::string foreign = add_line("C:\\data");
    new_pack(build_pack(path("f.txt")), foreign);
    new_pack(build_pack(path("f.txt")), destination_id);  // directly in the destination: not ours
    fs::remove(path("f.txt"));
    const auto before = tree_files(root());
    recorder->clear();

    ASSERT_EQ(restore(), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(tree_files(root()), before);
    ASSERT_EQ(report.skipped.size(), 2u);
    for (const RestoreSkip& s : report.skipped) EXPECT_FALSE(s.unsafe);
    EXPECT_EQ(shown_ids(), (std::vector<int>{TEXT_RESTORE_LEFT_OUT}));
}

// A file the user edits while the run fetches other packs is newer work when its own pack's
// turn comes: it is kept, as one found newer at the start would be.
TEST_F(RestoreRunTest, AFileEditedDuringTheRunIsKeptAsNewer) {
    const std::string local = path("home/docs");
    fs::create_directories(local);
    write_file(local + "/a.txt", "alpha\n");
    write_file(local + "/b.txt", "beta\n");
    set_mtime(local + "/a.txt", 1600000000, 0);
    set_mtime(local + "/b.txt", 1600000000, 0);
    auto packs = lay_out(local, add_line(local));
    const std::string later =
        restored_first(packs["a.txt"], packs["b.txt"]) == packs["a.txt"] ? "b.txt" : "a.txt";
    // Both are older locally at the start: both are to be restored.
    for (const char* rel : {"a.txt", "b.txt"}) {
        write_file(local + "/" + rel, "an older copy");
        set_mtime(local + "/" + rel, 1599999999, 0);
    }
    ActingProgressBar acting([&] { write_file(local + "/" + later, "edited during the restore"); });
    recorder->clear();

    ASSERT_EQ(DataMan::run_restore(defs, backup, &acting, &report), 0) << get_last_error();
    EXPECT_EQ(report.kept_newer, (std::vector<std::string>{local + "/" + later}));
    EXPECT_EQ(read_file(local + "/" + later), "edited during the restore");
    const std::string first = later == "a.txt" ? "b.txt" : "a.txt";
    EXPECT_EQ(read_file(local + "/" + first), first == "a.txt" ? "alpha\n" : "beta\n");
    EXPECT_EQ(shown_ids(), (std::vector<int>{TEXT_RESTORE_KEPT_NEWER}));
}

// A folder the run has open is replaced meanwhile (moved away and made again): the next
// file goes into the folder at its path, where the user looks, and the one moved away gets
// nothing. The first file restored (by the catalog's order) opens the folders and is
// refused, a link standing where it goes, so nothing of it waits beside; the second is
// missing and restored.
TEST_F(RestoreRunTest, AFolderReplacedDuringTheRunGetsTheNextFileAtItsPath) {
    struct Case {
        const char* first;  // relative paths below the line folder
        const char* second;
        const char* replaced;  // "" for the line folder itself
    };
    for (const Case& c : {Case{"sub/x.txt", "sub/y.txt", "sub"}, Case{"a/x.txt", "b/y.txt", ""}}) {
        SCOPED_TRACE(c.first + std::string(" ") + c.second);
        // Each case restores its own line only.
        xml::node* definition = defs.cursor_base(backup);
        for (xml::node* line : xml_nodes::children(definition, "line"))
            xml_nodes::remove(defs, definition, line);
        line_count = 0;
        const std::string local = path(std::string("home/") + (*c.replaced ? "one" : "two"));
        fs::create_directories(fs::path(local + "/" + c.first).parent_path());
        fs::create_directories(fs::path(local + "/" + c.second).parent_path());
        write_file(local + "/" + c.first, "first\n");
        write_file(local + "/" + c.second, "second\n");
        set_mtime(local + "/" + c.first, 1600000000, 0);
        set_mtime(local + "/" + c.second, 1600000000, 0);
        auto packs = lay_out(local, add_line(local));
        const bool in_order = restored_first(packs[c.first], packs[c.second]) == packs[c.first];
        const std::string linked = local + "/" + (in_order ? c.first : c.second);
        const std::string missing = local + "/" + (in_order ? c.second : c.first);
        fs::remove(linked);
        fs::create_symlink(path("nowhere"), linked);
        fs::remove(missing);
        const std::string replaced = *c.replaced ? local + "/" + c.replaced : local;
        const std::string moved = path(*c.replaced ? "moved-sub" : "moved-line");
        ActingProgressBar acting([&] {
            fs::rename(replaced, moved);
            fs::create_directory(replaced);
        });
        recorder->clear();

        EXPECT_EQ(DataMan::run_restore(defs, backup, &acting, &report), 1);
        EXPECT_EQ(get_last_error(), ERR_FAILED);  // the link is refused
        EXPECT_EQ(std::count_if(report.skipped.begin(), report.skipped.end(),
                                [](const RestoreSkip& s) { return s.unsafe; }),
                  1);  // the earlier case's line is left out
        EXPECT_EQ(report.fetched, 1);
        EXPECT_EQ(read_file(missing), in_order ? "second\n" : "first\n");
        EXPECT_EQ(tree_files(moved), (std::map<std::string, std::string>{}));
    }
}
// The files wait beside their places until the run's end: a file the user edits after its
// pack was extracted, while the run goes on, is still newer work then and is kept, unless
// newer files are to be replaced.
TEST_F(RestoreRunTest, AFileEditedAfterItsPackWasExtractedIsKeptAtTheRunsEnd) {
    for (const bool replace_newer : {false, true}) {
        SCOPED_TRACE(replace_newer ? "replacing newer files" : "keeping newer files");
        xml::node* definition = defs.cursor_base(backup);
        for (xml::node* line : xml_nodes::children(definition, "line"))
            xml_nodes::remove(defs, definition, line);
        line_count = 0;
        const std::string local = path(replace_newer ? "home/replacing" : "home/keeping");
        fs::create_directories(local);
        write_file(local + "/a.txt", "alpha\n");
        write_file(local + "/b.txt", "beta\n");
        set_mtime(local + "/a.txt", 1600000000, 0);
        set_mtime(local + "/b.txt", 1600000000, 0);
        auto packs = lay_out(local, add_line(local));
        const std::string first =
            restored_first(packs["a.txt"], packs["b.txt"]) == packs["a.txt"] ? "a.txt" : "b.txt";
        for (const char* rel : {"a.txt", "b.txt"}) {
            write_file(local + "/" + rel, "an older copy");
            set_mtime(local + "/" + rel, 1599999999, 0);
        }
        ActingProgressBar acting([&] { write_file(local + "/" + first, "edited during the restore"); });
        recorder->clear();

        ASSERT_EQ(DataMan::run_restore(defs, backup, &acting, &report, replace_newer), 0) << get_last_error();
        EXPECT_EQ(read_file(local + "/" + first),
                  replace_newer ? (first == "a.txt" ? "alpha\n" : "beta\n") : "edited during the restore");
        EXPECT_EQ(report.kept_newer,
                  replace_newer ? std::vector<std::string>{} : std::vector<std::string>{local + "/" + first});
        EXPECT_EQ(report.partial, !replace_newer);
        // Nothing waits beside the places.
        for (const auto& e : fs::directory_iterator(local))
            EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << e.path();
    }
}

// Bytes that do not compress, so the pack is as large as they are.
std::string random_bytes(size_t size) {
    std::mt19937 random(47);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The files of the program's temporary folder.
std::vector<std::string> temp_folder_files() {
    std::string folder;
    EXPECT_EQ(get_temp_dir(folder), 0);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
    return files;
}

class RestoreFetchTest : public RestoreRunTest {
protected:
    RestoreFetchTest() { containers = 2; }
};

// A small pack comes in memory, a large one as a file; any other fetch still gets a file, and
// a cancelled fetch keeps neither.
TEST_F(RestoreFetchTest, SmallPacksComeInMemoryLargeOnesAsFiles) {
    write_file(path("small.txt"), "small");
    write_file(path("large.bin"), random_bytes(StoreModule::HANDED_PACK_MAX + 1));
    const std::string small = new_pack(build_pack(path("small.txt")), destination_id);
    const std::string large = new_pack(build_pack(path("large.bin")), destination_id);
    const std::vector<std::string> temp_before = temp_folder_files();

    DataMan::FetchedPack fetched;
    ASSERT_EQ(DataMan::fetch_pack_by_id(small, fetched), 0) << get_last_error();
    EXPECT_TRUE(fetched.in_memory);
    EXPECT_TRUE(fetched.file.empty());
    EXPECT_EQ(fetched.bytes, read_file(stored_pack_files(small)[0]));
    EXPECT_EQ(temp_folder_files(), temp_before);

    ASSERT_EQ(DataMan::fetch_pack_by_id(large, fetched), 0) << get_last_error();
    EXPECT_FALSE(fetched.in_memory);
    EXPECT_TRUE(fetched.bytes.empty());
    EXPECT_EQ(read_file(fetched.file), read_file(stored_pack_files(large)[0]));
    fs::remove(fetched.file);

    std::string file;
    ASSERT_EQ(DataMan::get_pack_by_id(small, file), 0);
    EXPECT_EQ(read_file(file), read_file(stored_pack_files(small)[0]));
    fs::remove(file);

    const ProgressCallback cancel = [](uint32_t, const char16_t*, int64_t) { return false; };
    EXPECT_EQ(DataMan::fetch_pack_by_id(small, fetched, cancel), 1);
    EXPECT_EQ(get_last_error(), ERR_CANCELLED);
    EXPECT_FALSE(fetched.in_memory);
    EXPECT_TRUE(fetched.bytes.empty());
    std::string left;
    EXPECT_FALSE(StoreModule::take_handed_pack(small, left));
    EXPECT_EQ(temp_folder_files(), temp_before);
}

// A run restores alike whether a pack came in memory, as a file for its size, or as a file
// from the second container when the primary's copy is damaged; it leaves no received file.
TEST_F(RestoreFetchTest, PacksInMemoryAndAsFilesRestoreAlike) {
    const std::string local = path("home/docs");
    fs::create_directories(local + "/sub");
    write_file(local + "/a.txt", "alpha");
    write_file(local + "/sub/large.bin", random_bytes(StoreModule::HANDED_PACK_MAX + 1));
    write_file(local + "/sub/damaged.txt", "its primary copy is damaged");
    ASSERT_EQ(run_command("cp -a '" + local + "' '" + path("reference") + "'").exit_code, 0);
    const auto packs = lay_out(local, add_line(local));
    for (const std::string& file : stored_pack_files(packs.at("sub/damaged.txt"))) {
        if (file.rfind(container(0), 0) != 0) continue;
        std::string bytes = read_file(file);
        bytes.back() ^= 0x55;
        write_file(file, bytes);
    }
    fs::remove_all(local);
    const std::vector<std::string> temp_before = temp_folder_files();

    ASSERT_EQ(restore(), 0) << get_last_error();
    EXPECT_EQ(report.fetched, 3);
    EXPECT_EQ(run_command("diff -r '" + path("reference") + "' '" + local + "'").output, "");
    EXPECT_EQ(temp_folder_files(), temp_before);
}

}  // namespace
