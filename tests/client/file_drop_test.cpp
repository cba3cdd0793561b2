// Files from a file manager made into one pack against the real engine on a real store:
// subtypes, contents byte for byte, and what a move removes — only after the pack is
// stored, only what was packed unchanged, never through a link.
#include "client/file_drop.h"
#include "client/client_document.h"
#include "client/first_store.h"
#include "client/folder_requests.h"
#include "client/pack_descriptions.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/compress_method.h"
#include "codec/pack_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/engine_errors.h"
#include "tests/client/client_test_support.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// One pack row of the open catalog as the tests read it: its id, its subtype, its title from the
// pack info and its path element.
struct Pack {
    std::string id, subtype, title, folder_path;
};

class FileDropTest : public testsupport::VaultFixture {
protected:
    // Each test starts with the first store's root selected and opened. A drop with an empty
    // folder id lands there, and packs() can read it.
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        // The coffer key is fetched once and later passed to PackFile::extract to read stored
        // packs back.
        key = clienttest::coffer_key();
        ASSERT_EQ(DataMan::select_cur_dir(""), 0);
        ASSERT_EQ(DataMan::open_cur_dir(), 0);
    }

    // Makes the files under the folder "in".
    std::string make(const Files& files) {
        for (const auto& [name, bytes] : files) {
            // Parent folders are made first, so nested names such as "tree/sub/b.bin" can be
            // written. The map makes the files in name order.
            fs::create_directories(fs::path(path("in/" + name)).parent_path());
            testsupport::write_file(path("in/" + name), bytes);
        }
        return path("in");
    }

    // The catalog is read afresh on each call and in document order, so packs()[0] is the first
    // pack made in the test and back() is the latest.
    std::vector<Pack> packs() {
        std::vector<Pack> out;
        const xml::node* c = xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog");
        for (const xml::node* p : xml_nodes::children(c, "pack"))
            out.push_back({xml_nodes::child_text(p, "pack_id"), xml_nodes::child_text(p, "pack_subtype"),
                           xml_nodes::child_text(DataMan::pack_info(p), "title"),
                           xml_nodes::child_text(p, "path")});
        return out;
    }

    // The members of a stored pack, fetched and extracted.
    Files contents(const std::string& id) {
        std::string file;
        // The pack is fetched into a local file, which is deleted after extraction. The extracted
        // tree stays under out/<id>.
        EXPECT_EQ(DataMan::get_pack_by_id(id, file), 0);
        const std::string folder = path("out/" + id);
        PackFile pack;
        EXPECT_EQ(pack.extract(file, folder, key, nullptr, nullptr), 0) << get_last_error();
        EXPECT_EQ(file_delete(file), 0);
        Files out;
        // Keys are paths relative to the extraction folder, such as "tree/sub/b.bin", which is the
        // form the Files literals compare against.
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                out[fs::relative(e.path(), folder).string()] = testsupport::read_file(e.path().string());
        return out;
    }

    std::string key;
};

TEST_F(FileDropTest, OneFileIsAFilePackAndAFolderWithFilesIsOnePackWithoutSubtype) {
    const std::string in = make({{"letter.txt", "Dear Bob"},
                                 {"tree/a.txt", std::string(100000, 'a')},
                                 {"tree/sub/b.bin", std::string("\0\1\2", 3)},
                                 {"c.txt", "see"}});
    DataMan::FileDropReport report;
    // With a single file and no move, the pack gets the subtype "file" and the file's name as its
    // title.
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/letter.txt"}, "", 1, false, nullptr, &report), 0)
        << get_last_error();
    ASSERT_EQ(packs().size(), 1u);
    EXPECT_EQ(packs()[0].subtype, "file");
    EXPECT_EQ(packs()[0].title, "letter.txt");
    EXPECT_EQ(contents(packs()[0].id), (Files{{"letter.txt", "Dear Bob"}}));

    // A folder and a file, one path that is gone, and the folder again with a slash.
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/tree/", in + "/missing.txt", in + "/c.txt"}, "", -1, false,
                                           nullptr, &report),
              0);
    // The trailing slash is gone from the reported path. The missing path is listed as skipped and
    // does not stop the build.
    EXPECT_EQ(report.packed, (std::vector<std::string>{in + "/tree", in + "/c.txt"}));
    EXPECT_EQ(report.skipped, std::vector<std::string>{in + "/missing.txt"});
    ASSERT_EQ(packs().size(), 2u);
    // The row is copied because packs() builds a new vector on each call.
    const Pack made = packs()[1];
    EXPECT_EQ(made.subtype, "");
    EXPECT_EQ(made.title, "tree");
    EXPECT_EQ(contents(made.id), (Files{{"tree/a.txt", std::string(100000, 'a')},
                                        {"tree/sub/b.bin", std::string("\0\1\2", 3)},
                                        {"c.txt", "see"}}));
    // A copy leaves the originals.
    EXPECT_TRUE(fs::exists(in + "/tree/sub/b.bin"));
    EXPECT_TRUE(fs::exists(in + "/letter.txt"));

    // Several files are one pack without subtype too.
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/letter.txt", in + "/c.txt"}, "", -1, false, nullptr), 0);
    EXPECT_EQ(packs().back().subtype, "");

    // Nothing to pack builds nothing.
    EXPECT_EQ(DataMan::new_pack_from_files({in + "/missing.txt", ""}, "", -1, true, nullptr, &report), 1);
    // When no given path exists, the call fails with ERR_NOT_EXIST even with move set, and the
    // catalog keeps its three packs.
    EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);
    EXPECT_EQ(packs().size(), 3u);
}

// Pasted or dropped, a tree goes in under the rule every front end shares: a refused name,
// a pipe, a link to a file outside and a link to a folder are left out and named, the rest
// is packed; a link dropped directly is followed. Nothing refused comes back as folders.
TEST_F(FileDropTest, ATreeIsPackedWithoutItsLinksPipesAndRefusedNamesWhichAreNamed) {
    // Of the names in tree, the UTF-8 accented one is kept, while the one holding a backslash and
    // the one holding a line break are refused.
    const std::string in = make({{"tree/ok.txt", "ok"},
                                 {"tree/sub/\xc3\xa9t\xc3\xa9.txt", "summer"},
                                 {"tree/back\\slash.txt", "slash"},
                                 {"tree/sub/new\nline.txt", "line"},
                                 {"outside/shadow", "secret"},
                                 {"outside/dir/inner.txt", "inner"}});
    // The links and the pipe are made after make(), which only writes regular files.
    fs::create_symlink(in + "/outside/shadow", in + "/tree/sub/to-shadow");
    fs::create_directory_symlink(in + "/outside/dir", in + "/tree/to-dir");
    ASSERT_EQ(::mkfifo((in + "/tree/fifo").c_str(), 0600), 0);
    // chosen-link sits beside tree, not inside it, so the first drop never sees it; it is only
    // used when chosen directly.
    fs::create_symlink(in + "/outside/shadow", in + "/chosen-link");

    DataMan::FileDropReport report;
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/tree"}, "", -1, false, nullptr, &report), 0)
        << get_last_error();
    ASSERT_EQ(packs().size(), 1u);
    EXPECT_EQ(contents(packs()[0].id),
              (Files{{"tree/ok.txt", "ok"}, {"tree/sub/\xc3\xa9t\xc3\xa9.txt", "summer"}}));
    std::vector<std::string> named;
    for (const DataMan::LeftOut& l : report.left_out)
        named.push_back(l.path.substr(in.size() + 1) + " | " + DataMan::left_out_reason_text(l.reason));
    EXPECT_EQ(named, (std::vector<std::string>{
                         "tree/back\\slash.txt | a name holding a backslash would come back as folders",
                         "tree/fifo | not a file or a folder (a pipe, a socket or a device)",
                         "tree/sub/new\nline.txt | a name holding a tab, a line break or another control "
                         "character cannot be stored",
                         "tree/sub/to-shadow | a symbolic link inside a folder is not followed",
                         "tree/to-dir | a symbolic link inside a folder is not followed",
                     }));

    // Chosen directly, a link is followed; a refused name dropped directly builds nothing.
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/chosen-link"}, "", -1, false, nullptr, &report), 0);
    // The followed link is stored under the link's own name with the target's bytes.
    EXPECT_EQ(contents(packs()[1].id), (Files{{"chosen-link", "secret"}}));
    EXPECT_TRUE(report.left_out.empty());
    // Dropped directly, the refused name leaves nothing to pack, so the call fails with
    // ERR_NOT_EXIST while the report still gives the reason.
    EXPECT_EQ(DataMan::new_pack_from_files({in + "/tree/back\\slash.txt"}, "", -1, false, nullptr, &report),
              1);
    EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);
    ASSERT_EQ(report.left_out.size(), 1u);
    EXPECT_EQ(report.left_out[0].reason, DataMan::LeftOutReason::NAME_BACKSLASH);
    EXPECT_EQ(packs().size(), 2u);
}

TEST_F(FileDropTest, ASavedPageBringsItsCompanionFolder) {
    // The companion folder is named after the page's base name with "_files".
    const std::string in = make({{"page.html", "<html/>"}, {"page_files/pic.png", "png"}});
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/page.html"}, "", -1, false, nullptr), 0);
    EXPECT_EQ(packs()[0].subtype, "");  // two entries
    EXPECT_EQ(contents(packs()[0].id), (Files{{"page.html", "<html/>"}, {"page_files/pic.png", "png"}}));
}

TEST_F(FileDropTest, AMoveRemovesOnlyWhatWasPackedUnchangedAndNeverThroughALink) {
    const std::string in = make({{"tree/a.txt", "a"},
                                 {"tree/sub/b.txt", "b"},
                                 {"tree/changes.txt", "before"},
                                 {"elsewhere/target.txt", "target"},
                                 {"elsewhere/deep/t2.txt", "t2"},
                                 {"single.txt", "single"}});
    // The empty folder exists before the drop, so the move must leave it in place.
    fs::create_directories(in + "/tree/empty");
    fs::create_symlink(in + "/elsewhere/target.txt", in + "/tree/link.txt");
    fs::create_symlink(in + "/elsewhere/deep", in + "/tree/linked_folder");

    // The file changes while the pack is encrypted: it is kept.
    static std::string changing;
    // The path is static so that the lambda, which captures nothing, can still reach it.
    changing = in + "/tree/changes.txt";
    testsupport::ProgressRecorder recorder;
    auto touch = [](uint32_t event, const char16_t*, int64_t) {
        // At the start of encryption the original is rewritten after its bytes were packed. The
        // move must notice the difference and keep the file.
        if (event == PROGRESS_ENCRYPT_START) testsupport::write_file(changing, "after!");
        return true;
    };
    DataMan::FileDropReport report;
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/tree", in + "/single.txt"}, "", -1, true, touch, &report),
              0)
        << get_last_error();
    ASSERT_EQ(packs().size(), 1u);
    const Files packed = contents(packs()[0].id);
    EXPECT_EQ(packed.at("tree/a.txt"), "a");
    EXPECT_EQ(packed.at("tree/changes.txt"), "before");

    EXPECT_FALSE(fs::exists(in + "/tree/a.txt"));
    EXPECT_FALSE(fs::exists(in + "/tree/sub"));  // emptied by the move
    EXPECT_FALSE(fs::exists(in + "/single.txt"));
    EXPECT_EQ(testsupport::read_file(in + "/tree/changes.txt"), "after!");
    EXPECT_TRUE(fs::is_directory(in + "/tree/empty"));  // empty before: not the move's
    EXPECT_TRUE(fs::is_symlink(in + "/tree/link.txt"));
    EXPECT_TRUE(fs::is_symlink(in + "/tree/linked_folder"));
    EXPECT_EQ(testsupport::read_file(in + "/elsewhere/target.txt"), "target");
    EXPECT_EQ(testsupport::read_file(in + "/elsewhere/deep/t2.txt"), "t2");
    // Three files are removed: tree/a.txt, tree/sub/b.txt and single.txt. One folder is removed:
    // tree/sub. tree itself stays, since it still holds changes.txt, empty and both links.
    EXPECT_EQ(report.removed_files, 3u);
    EXPECT_GE(report.kept_files, 1u);
    EXPECT_EQ(report.removed_folders, 1u);

    // A dropped link to a folder packs what it points to and removes nothing there.
    fs::create_symlink(in + "/elsewhere", in + "/via_link");
    // With move set, the link is followed for packing, but nothing behind it is removed and the
    // link itself stays.
    ASSERT_EQ(DataMan::new_pack_from_files({in + "/via_link"}, "", -1, true, nullptr, &report), 0);
    EXPECT_EQ(report.removed_files, 0u);
    EXPECT_EQ(testsupport::read_file(in + "/elsewhere/target.txt"), "target");
    EXPECT_TRUE(fs::is_symlink(in + "/via_link"));
}

TEST_F(FileDropTest, AFailedOrCancelledMoveLeavesEveryOriginal) {
    const std::string big(3 << 20, 'b');
    const std::string in = make({{"tree/a.txt", "a"}, {"tree/sub/b.txt", big}, {"one.txt", "1"}});
    // A folder the user may only read, in the engine's own database (as a plain member:
    // pack rights never bind an administrator).
    std::string ro;
    // The folder is made while the user still holds admin rights, before the rights record is
    // changed below.
    ASSERT_EQ(DataMan::new_directory("ReadOnly", ro), 0);
    const std::string user_id = DataMan::text_at(DataMan::BM_USER, "user/user_id");
    xml::node* rights = authent::rights_record(user_id, FIRST_STORE_COFFER);
    ASSERT_NE(rights, nullptr);
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), rights, "admin_right", "no"), 0);
    xml::node* right = xml_nodes::add(AuthentModule::database(), rights, "pack_right");
    // The pack right names the new folder by its id and grants only "r".
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), right, "pack_id", ro), 0);
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), right, "right", "r"), 0);

    // Every case must fail with 1 and add no pack, and every original must keep its bytes,
    // although move is set each time.
    const struct {
        const char* name;
        std::function<void()> setup;
        std::string folder;
        bool cancel;
    } cases[] = {
        {"read-only folder", [] {}, ro, false},
        {"unknown folder", [] {}, "Z9999999-00", false},
        {"cancelled build", [] {}, "", true},
        {"over the quota",
         [] {
             // The quota change is not undone. It comes last in the list, so no earlier case runs
             // under it.
             ASSERT_EQ(
                 xml_nodes::set_child_text(AuthentModule::database(),
                                           authent::coffer_record(FIRST_STORE_COFFER), "coffer_quota", "2"),
                 0);
         },
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        testsupport::ProgressRecorder recorder;
        // The recorder cancels at PROGRESS_PACK_POSITION, but its callback is passed only in the
        // cancelled case.
        recorder.cancel_at(PROGRESS_PACK_POSITION);
        // The count is taken before each case, so a row left by a failed build shows up.
        const size_t before = packs().size();
        EXPECT_EQ(
            DataMan::new_pack_from_files({in + "/tree", in + "/one.txt"}, c.folder, COMPRESS_STORED, true,
                                         c.cancel ? testsupport::ProgressRecorder::callback() : nullptr),
            1);
        EXPECT_EQ(packs().size(), before);
        EXPECT_EQ(testsupport::read_file(in + "/tree/a.txt"), "a");
        EXPECT_EQ(testsupport::read_file(in + "/tree/sub/b.txt"), big);
        EXPECT_EQ(testsupport::read_file(in + "/one.txt"), "1");
    }
}

}  // namespace
