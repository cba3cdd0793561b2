// A pack opened for editing against the real engine on a real store: extracted with its
// record beside it, changes found, the pack built again keeping its folders and replaced;
// a replace that fails keeps the edit where the user said, in the recovery folder or in the
// kept work folder; and the next start recovers what a kept folder holds.
#include "client/pack_edit_session.h"
#include "client/file_drop.h"
#include "client/pack_export.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/pack_file.h"
#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "platform/temp_base.h"
#include "tests/client/client_test_support.h"
#include "tests/support/unreadable_folder.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

class PackEditSessionTest : public testsupport::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        if (const char* data = std::getenv("XDG_DATA_HOME")) saved_data_home_ = data;
        setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        key = clienttest::coffer_key();
        ASSERT_EQ(DataMan::select_cur_dir(""), 0);
        ASSERT_EQ(DataMan::open_cur_dir(), 0);
    }
    void TearDown() override {
        if (saved_data_home_)
            setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        VaultFixture::TearDown();
    }

    // A pack of the files (under "in/<name>"), made the current pack; its id.
    std::string make_pack(const Files& files, const std::vector<std::string>& given) {
        for (const auto& [name, bytes] : files) {
            fs::create_directories(fs::path(path("in/" + name)).parent_path());
            testsupport::write_file(path("in/" + name), bytes);
        }
        std::vector<std::string> paths;
        for (const std::string& g : given) paths.push_back(path("in/" + g));
        EXPECT_EQ(DataMan::new_pack_from_files(paths, "", 1, false, nullptr), 0) << get_last_error();
        int count = 0;
        EXPECT_EQ(DataMan::get_pack_count(count), 0);
        EXPECT_EQ(DataMan::select_cur_pack(count - 1), 0);
        EXPECT_EQ(DataMan::open_cur_pack(), 0);
        std::string id;
        EXPECT_EQ(DataMan::get_cur_pack_id(id), 0);
        return id;
    }

    // The members of a stored pack, fetched and extracted.
    Files contents(const std::string& id) {
        std::string file;
        EXPECT_EQ(DataMan::get_pack_by_id(id, file), 0);
        const std::string folder = path("out/" + std::to_string(++fetches_));
        PackFile pack;
        EXPECT_EQ(pack.extract(file, folder, key, nullptr, nullptr), 0) << get_last_error();
        EXPECT_EQ(file_delete(file), 0);
        return files_under(folder);
    }

    static Files files_under(const std::string& folder) {
        Files out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                out[fs::relative(e.path(), folder).string()] = testsupport::read_file(e.path().string());
        return out;
    }

    // Opens the current pack for editing in the viewers' work base, extracted and recorded.
    void open(DataMan::PackEditSession& session, const std::string& member = {}) {
        ASSERT_EQ(session.begin("view", WorkPlace::viewer), 0) << get_last_error();
        if (!member.empty()) {
            ASSERT_EQ(session.take_member(member), 0);
        }
        ASSERT_EQ(session.extract(nullptr), 0) << get_last_error();
        ASSERT_EQ(session.record_extracted(), 0) << get_last_error();
    }

    std::string key;
    int fetches_ = 0;
    std::optional<std::string> saved_data_home_;
};

TEST_F(PackEditSessionTest, EditsOfAWholePackAreStoredWithTheirFoldersAndTheWorkFolderGoes) {
    const std::string id = make_pack({{"tree/a.txt", "alpha"}, {"tree/sub/b.txt", "beta"}}, {"tree"});
    DataMan::PackEditSession session;
    open(session);
    const std::string work = session.folder();
    EXPECT_EQ(files_under(work), (Files{{"tree/a.txt", "alpha"}, {"tree/sub/b.txt", "beta"}}));
    EXPECT_TRUE(fs::exists(work + EXTRACTED_SUFFIX));
    std::vector<std::string> changed;
    ASSERT_EQ(session.changed_files(changed), 0);
    EXPECT_TRUE(changed.empty());

    testsupport::write_file(work + "/tree/sub/b.txt", "beta, edited");
    testsupport::write_file(work + "/tree/sub/c.txt", "new");
    ASSERT_EQ(session.changed_files(changed), 0);
    EXPECT_EQ(changed, (std::vector<std::string>{"tree/sub/b.txt", "tree/sub/c.txt"}));
    EXPECT_EQ(session.first_missing_file(), "");
    std::vector<DataMan::LeftOut> left_out;
    ASSERT_EQ(session.check_storable(left_out), 0);
    ASSERT_EQ(session.store(nullptr), 0) << get_last_error();
    EXPECT_EQ(
        contents(id),
        (Files{{"tree/a.txt", "alpha"}, {"tree/sub/b.txt", "beta, edited"}, {"tree/sub/c.txt", "new"}}));
    session.end();
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(work + EXTRACTED_SUFFIX));
}

// A pack of one file takes back only its member: what a viewer leaves beside it (a lock
// file) stays out, and an untouched member is no change.
TEST_F(PackEditSessionTest, APackOfOneFileStoresOnlyItsMember) {
    const std::string id = make_pack({{"letter.txt", "Dear Bob"}}, {"letter.txt"});
    DataMan::PackEditSession session;
    open(session, "letter.txt");
    EXPECT_EQ(session.member_path(), session.folder() + "/letter.txt");
    testsupport::write_file(session.folder() + "/.~lock.letter.txt#", "lock");
    EXPECT_FALSE(session.member_changed());
    testsupport::write_file(session.member_path(), "Dear Bob, again");
    EXPECT_TRUE(session.member_changed());
    ASSERT_EQ(session.store(nullptr), 0) << get_last_error();
    EXPECT_EQ(contents(id), (Files{{"letter.txt", "Dear Bob, again"}}));

    DataMan::PackEditSession refused;
    ASSERT_EQ(refused.begin("view", WorkPlace::viewer), 0);
    EXPECT_EQ(refused.take_member("../outside.txt"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

// What the sharing rule would leave out (a link the viewer made) stops the store: the pack
// would lose or rename files.
TEST_F(PackEditSessionTest, AWorkFolderWithWhatCannotBePackedIsNotStored) {
    make_pack({{"tree/a.txt", "alpha"}}, {"tree"});
    DataMan::PackEditSession session;
    open(session);
    fs::create_symlink("/etc/hostname", session.folder() + "/tree/link");
    testsupport::write_file(session.folder() + "/tree/a.txt", "edited");
    std::vector<DataMan::LeftOut> left_out;
    EXPECT_EQ(session.check_storable(left_out), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    ASSERT_EQ(left_out.size(), 1u);
    EXPECT_EQ(left_out[0].path, session.folder() + "/tree/link");
}

// The pack went while the file was open: nothing is stored, and the edit goes where the user
// said, else into the recovery folder, else the work folder stays with its record.
TEST_F(PackEditSessionTest, AFailedReplaceKeepsTheEdit) {
    struct Case {
        const char* name;
        bool choose;        // the user picks a folder
        bool recovery_ok;   // the recovery folder can be made
        const char* where;  // "chosen", "recovery" or "work"
    };
    const Case cases[] = {
        {"chosen", true, true, "chosen"},
        {"recovery", false, true, "recovery"},
        {"nowhere", false, false, "work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(whole ? "whole pack" : "one file");
            const std::string id = whole ? make_pack({{"tree/a.txt", "alpha"}}, {"tree"})
                                         : make_pack({{"one.txt", "one"}}, {"one.txt"});
            DataMan::PackEditSession session;
            open(session, whole ? "" : "one.txt");
            const std::string edited = whole ? "/tree/a.txt" : "/one.txt";
            testsupport::write_file(session.folder() + edited, "edited");
            ASSERT_EQ(DataMan::delete_pack(), 0) << get_last_error();

            std::vector<DataMan::LeftOut> left_out;
            ASSERT_EQ(session.check_storable(left_out), 0);
            EXPECT_EQ(session.store(nullptr), 1);

            const std::string chosen = path(std::string("chosen-") + c.name + (whole ? "w" : "f"));
            if (c.choose) fs::create_directories(chosen);
            setenv("XDG_DATA_HOME", c.recovery_ok ? path("data").c_str() : "/proc/none", 1);
            std::string saved;
            const bool kept = session.save_edits(c.choose ? chosen : std::string(), saved);
            setenv("XDG_DATA_HOME", path("data").c_str(), 1);
            EXPECT_EQ(kept, std::string(c.where) == "work");
            const std::string base = std::string(c.where) == "chosen" ? chosen
                                     : std::string(c.where) == "recovery"
                                         ? path("data/Quillmark/Cofferette/Recovered")
                                         : session.folder();
            EXPECT_EQ(saved.rfind(base, 0), 0u) << saved;
            EXPECT_EQ(testsupport::read_file(whole ? saved + edited : saved), "edited");
            const std::string work = session.folder();
            session.end();
            EXPECT_EQ(fs::exists(work), kept);
            EXPECT_EQ(fs::exists(work + EXTRACTED_SUFFIX), kept);
            fs::remove_all(work);
            fs::remove(work + EXTRACTED_SUFFIX);
        }
    }
}

// On a user's machine the viewers' work base lies in the cache folder, outside the private
// temporary base in the runtime folder: the decrypted files still go when the session ends,
// after a store as after a failed extraction.
TEST_F(PackEditSessionTest, TheWorkFolderGoesFromAWorkBaseOutsideTheTemporaryBase) {
    const std::string id = make_pack({{"tree/a.txt", "alpha"}}, {"tree"});
    const std::string saved_tmp = std::getenv("COFFERETTE_TMP_DIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> saved_runtime =
        runtime ? std::optional<std::string>(runtime) : std::nullopt;
    const std::optional<std::string> saved_cache = cache ? std::optional<std::string>(cache) : std::nullopt;
    fs::create_directories(path("run"));
    fs::permissions(path("run"), fs::perms::owner_all);
    unsetenv("COFFERETTE_TMP_DIR");
    setenv("XDG_RUNTIME_DIR", path("run").c_str(), 1);
    setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);

    std::string work, failed;
    {
        DataMan::PackEditSession session;
        open(session);
        work = session.folder();
        testsupport::write_file(work + "/tree/a.txt", "edited");
        std::vector<DataMan::LeftOut> left_out;
        ASSERT_EQ(session.check_storable(left_out), 0);
        ASSERT_EQ(session.store(nullptr), 0) << get_last_error();
        session.end();

        DataMan::PackEditSession refused;
        ASSERT_EQ(refused.begin("view", WorkPlace::viewer), 0);
        failed = refused.folder();
        EXPECT_EQ(refused.extract_with([](const std::string& folder) {
            testsupport::write_file(folder + "/half.txt", "half");
            return fail(ERR_WRITE);
        }),
                  1);
    }
    setenv("COFFERETTE_TMP_DIR", saved_tmp.c_str(), 1);
    saved_runtime ? (void)setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1)
                  : (void)unsetenv("XDG_RUNTIME_DIR");
    saved_cache ? (void)setenv("XDG_CACHE_HOME", saved_cache->c_str(), 1) : (void)unsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(work.rfind(path("cache/"), 0), 0u) << work;
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(work + EXTRACTED_SUFFIX));
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_EQ(contents(id), (Files{{"tree/a.txt", "edited"}}));
}

// A work folder left with its record (a run that ended while a viewer had the file) is found
// by the next start: only the changed files are copied into the recovery folder, under the
// pack's title; a folder whose files did not change is not.
TEST_F(PackEditSessionTest, TheNextStartRecoversTheChangedFilesOfAKeptWorkFolder) {
    make_pack({{"Notes/a.txt", "alpha"}, {"Notes/b.txt", "beta"}}, {"Notes"});
    std::string base;
    ASSERT_EQ(work_base_dir(base), 0);
    {
        DataMan::PackEditSession untouched;
        open(untouched);
        DataMan::PackEditSession edited;
        open(edited);
        testsupport::write_file(edited.folder() + "/Notes/b.txt", "beta, edited");
        // Nothing could take the edits: as after a crash, both folders and their records stay.
        setenv("XDG_DATA_HOME", "/proc/none", 1);
        std::string saved;
        EXPECT_TRUE(untouched.save_edits({}, saved));
        EXPECT_TRUE(edited.save_edits({}, saved));
        setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        EXPECT_EQ(edited_work_folder_names(base),
                  std::vector<std::string>{fs::path(edited.folder()).filename().string()});
    }
    const WorkRecovery found = recover_work_folders(base);
    EXPECT_TRUE(found.kept.empty());
    ASSERT_EQ(found.saved.size(), 1u);
    EXPECT_EQ(fs::path(found.saved[0]).filename().string(), "Notes");
    EXPECT_EQ(files_under(found.saved[0]), (Files{{"Notes/b.txt", "beta, edited"}}));
}

// A window's side of an edit, writing down what it is asked in turn; the viewer does what
// the case says to the work folder.
class RecordingFront final : public DataMan::EditFront {
public:
    int extract_into(const std::string& folder) override {
        log.push_back("extract");
        if (refuse_extraction) return fail(ERR_NO_SPACE_ON_DISK);
        DataMan::ExportedPack out;
        return DataMan::export_pack(pack_id, folder, nullptr, out);
    }
    void record_failed(const std::string&, int) override { log.push_back("record failed"); }
    void file_missing(const std::string& file) override { log.push_back("missing " + file); }
    int64_t run_viewer(const std::string& file, const std::string&) override {
        log.push_back("viewer");
        if (viewer) viewer(fs::path(file).parent_path().string());
        return quick ? 0 : DataMan::QUICK_VIEWER_MS;
    }
    void finish_in_viewers(const std::vector<std::string>&) override { log.push_back("finish there"); }
    void left_out(const std::vector<DataMan::LeftOut>&) override { log.push_back("left out"); }
    int storing(const std::function<int(ProgressCallback)>& store) override {
        log.push_back("store");
        return store(nullptr);
    }
    std::string choose_save_folder(bool one_file) override {
        log.push_back(one_file ? "choose for the file" : "choose for the files");
        return {};
    }
    void saved(const std::string&, bool) override { log.push_back("saved"); }

    std::string pack_id;
    bool refuse_extraction = false;
    bool quick = false;
    std::function<void(const std::string& folder)> viewer;
    std::vector<std::string> log;
};

// The session keeps the order of an edit's steps for every window: nothing is compared before
// the viewers are done, nothing stored that would lose a file, and what cannot be stored is
// saved after the user was asked where.
TEST_F(PackEditSessionTest, TheSessionAsksTheWindowInTheOrderThatKeepsTheEdits) {
    using Log = std::vector<std::string>;
    struct Case {
        const char* name;
        bool one_file;
        bool refuse_extraction;
        bool quick;
        std::function<void(const std::string& folder)> viewer;
        Log log;
    };
    const Case cases[] = {
        {"edited",
         false,
         false,
         false,
         [](const std::string& f) { testsupport::write_file(f + "/a.txt", "x"); },
         {"extract", "viewer", "store"}},
        {"handed on",
         false,
         false,
         true,
         [](const std::string& f) { testsupport::write_file(f + "/a.txt", "x"); },
         {"extract", "viewer", "finish there", "store"}},
        {"unchanged", false, false, false, nullptr, {"extract", "viewer"}},
        // The size alone and the whole second would not tell this edit.
        {"same size, same second",
         false,
         false,
         false,
         [](const std::string& f) {
             const std::string file = f + "/a.txt";
             struct stat st {};
             ASSERT_EQ(::stat(file.c_str(), &st), 0);
             testsupport::write_file(file, "ALPHA");
             timespec times[2] = {st.st_atim, st.st_mtim};
             times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         {"extract", "viewer", "store"}},
        {"file gone",
         false,
         false,
         false,
         [](const std::string& f) {
             fs::remove(f + "/a.txt");
             testsupport::write_file(f + "/new.txt", "new");
         },
         {"extract", "viewer", "missing tree/a.txt", "choose for the files", "saved"}},
        {"pack gone",
         false,
         false,
         false,
         [](const std::string& f) {
             testsupport::write_file(f + "/a.txt", "x");
             EXPECT_EQ(DataMan::delete_pack(), 0);
         },
         {"extract", "viewer", "store", "choose for the files", "saved"}},
        {"member gone",
         true,
         false,
         false,
         [](const std::string& f) {
             testsupport::write_file(f + "/one.txt", "x");
             EXPECT_EQ(DataMan::delete_pack(), 0);
         },
         {"extract", "viewer", "store", "choose for the file", "saved"}},
        {"saved beside",
         true,
         false,
         false,
         [](const std::string& f) { testsupport::write_file(f + "/copy.txt", "x"); },
         {"extract", "viewer", "choose for the files", "saved"}},
        {"no room", false, true, false, nullptr, {"extract"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFront front;
        front.pack_id = c.one_file ? make_pack({{"one.txt", "one"}}, {"one.txt"})
                                   : make_pack({{"tree/a.txt", "alpha"}}, {"tree"});
        front.refuse_extraction = c.refuse_extraction;
        front.quick = c.quick;
        front.viewer = c.viewer;
        DataMan::PackEditSession session;
        ASSERT_EQ(session.begin("view", WorkPlace::viewer), 0);
        if (c.one_file) {
            ASSERT_EQ(session.take_member("one.txt"), 0);
        }
        const std::string work = session.folder();
        if (session.extract_for_edit(front) == 0) {
            EXPECT_TRUE(session.extracted());
            EXPECT_EQ(session.view(c.one_file ? "one.txt" : "tree/a.txt", front), 0);
            session.finish(front);
        } else {
            EXPECT_FALSE(session.extracted());
            EXPECT_EQ(session.view("tree/a.txt", front), 1) << "no viewer without the extraction";
        }
        EXPECT_EQ(front.log, c.log);
        EXPECT_FALSE(fs::exists(work));
        EXPECT_FALSE(fs::exists(work + EXTRACTED_SUFFIX));
        // The next case's pack is the only one.
        (void)DataMan::delete_pack();
    }
}

// A folder of the work folder that cannot be listed (another user's, removed while it is
// read, no file handles left) hides what the viewer did: that never reads as no change. The
// work folder stays with its record, for the session, the clean-up at exit and the next start.
TEST_F(PackEditSessionTest, AWorkFolderThatCannotBeListedWholeIsKept) {
    make_pack({{"tree/a.txt", "alpha"}, {"tree/sub/b.txt", "beta"}}, {"tree"});
    std::string base;
    ASSERT_EQ(work_base_dir(base), 0);
    std::string work;
    {
        DataMan::PackEditSession session;
        open(session);
        work = session.folder();
        testsupport::write_file(work + "/tree/a.txt", "alpha, edited");
        const testsupport::UnreadableFolder closed(work + "/tree/sub");
        ASSERT_TRUE(closed.ok());
        std::vector<std::string> changed;
        EXPECT_EQ(session.changed_files(changed), 1);
        EXPECT_EQ(get_last_error(), ERR_OPEN);
        EXPECT_EQ(edited_work_folder_names(base),
                  std::vector<std::string>{fs::path(work).filename().string()});
        const WorkRecovery found = recover_work_folders(base);
        EXPECT_TRUE(found.saved.empty());
        EXPECT_EQ(found.kept, std::vector<std::string>{work});
        std::string saved;
        EXPECT_TRUE(session.save_edits({}, saved));
        EXPECT_EQ(saved, work);
        session.end();
    }
    EXPECT_EQ(testsupport::read_file(work + "/tree/a.txt"), "alpha, edited");
    EXPECT_EQ(testsupport::read_file(work + "/tree/sub/b.txt"), "beta");
    EXPECT_TRUE(fs::exists(work + EXTRACTED_SUFFIX));
    const std::string recovered = path("data/Quillmark/Cofferette/Recovered");
    EXPECT_TRUE(!fs::exists(recovered) || fs::is_empty(recovered)) << "nothing half copied";
    fs::remove_all(work);
    fs::remove(work + EXTRACTED_SUFFIX);
}

}  // namespace
