// A pack whose description does not read, in the main window of a real store: its row is
// marked as damaged, and opening it names the pack instead of showing it empty.
#include "tests/ui/main_frame_fixture.h"

#include "client/coffer_key_holder.h"
#include "client/pack_requests.h"
#include "core/secret.h"
#include "core/text_ids.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"

#include "tests/support/damaged_seal.h"

#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The title of the whole pack the damaged one is copied from.
std::string whole_title(const std::string& subtype) {
    return "whole-" + (subtype.empty() ? std::string("several") : subtype) + ".txt";
}

class DamagedPackTest : public uitest::MainFrameTest {
protected:
    DamagedPackTest() { containers = 2; }

    // A copy of a whole pack of the folder, its seal damaged in every container before it
    // is stored, so the catalog's copy of the description does not read either. Its id.
    std::string add_damaged_pack(const std::string& folder, const std::string& subtype) {
        const std::string whole = add_pack(whole_title(subtype), folder, "whole", subtype);
        const std::vector<std::string> stored =
            testsupport::stored_pack_files({container(0), container(1)}, whole);
        EXPECT_EQ(stored.size(), 2u);
        if (stored.empty()) return {};
        Secret key;
        EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
        const std::string copy = path("damaged.pck");
        fs::copy_file(stored[0], copy, fs::copy_options::overwrite_existing);
        testsupport::damage_pack_seal(copy, std::string(key.view()));
        const std::set<std::string> before = catalog_ids();
        EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(copy), dm_id(folder), dm_id(subtype)), 0);
        for (const std::string& id : catalog_ids())
            if (!before.count(id)) return id;
        return {};
    }
};

// Both kinds of pack that open: the file list of several files and a single file's viewer.
TEST_F(DamagedPackTest, TheRowIsMarkedAndOpeningNamesThePack) {
    const std::string folder = make_folder("D");
    for (const char* subtype : {"", "file"}) {
        SCOPED_TRACE(std::string("subtype ") + subtype);
        const std::string id = add_damaged_pack(folder, subtype);
        ASSERT_FALSE(id.empty());
        seams.associations.commands[".txt"] = "viewer %s";
        open_frame();
        int file_lists = 0;
        frame->open_file_list = [&](CMainFrame&) { ++file_lists; };
        ASSERT_TRUE(frame->tree_view()->select_folder(folder));
        const QStringList titles = list_titles();
        EXPECT_TRUE(titles.contains(QStringLiteral("(damaged)"))) << titles.join(", ").toStdString();
        EXPECT_TRUE(titles.contains(QString::fromStdString(whole_title(subtype))));
        ASSERT_TRUE(frame->list_view()->select_pack(id));
        focus_list();
        if (*subtype == '\0') uitest::grab_to_png(frame.get(), QStringLiteral("damaged-pack-row"));

        seams.messages.calls.clear();
        EXPECT_TRUE(frame->run_command(cmd::PACK_OPEN));
        EXPECT_EQ(file_lists, 0);
        EXPECT_TRUE(seams.processes.calls.empty());
        ASSERT_EQ(seams.messages.calls.size(), 1u);
        EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_DAMAGED_UNTITLED);
        EXPECT_EQ(seams.messages.calls[0].args,
                  (QStringList{QString::fromStdString(id), QStringLiteral("/D")}));
        close_frame();
    }
}

// Export (the main window's, and the file list's view and export, which go through it)
// names the pack whose description does not read, whether the catalog's copy of the
// description reads or not, and writes nothing.
TEST_F(DamagedPackTest, ExportNamesThePack) {
    const std::string folder = make_folder("D");
    const std::string whole = add_pack("later.txt", folder, "later");
    Secret key;
    ASSERT_EQ(DataMan::unmask_coffer_key(key), 0);
    for (const std::string& file : testsupport::stored_pack_files({container(0), container(1)}, whole))
        ASSERT_NO_FATAL_FAILURE(testsupport::damage_pack_seal(file, std::string(key.view())));
    const std::string stored = add_damaged_pack(folder, "file");
    ASSERT_FALSE(stored.empty());
    struct Case {
        std::string id;
        int text_id;
        QStringList args;
    };
    const Case cases[] = {
        {whole, TEXT_PACK_DAMAGED, {QString::fromStdString(whole), "later.txt", "/D"}},
        {stored, TEXT_PACK_DAMAGED_UNTITLED, {QString::fromStdString(stored), "/D"}},
    };
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(folder));
    const std::string out = path("out");
    fs::create_directories(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(frame->list_view()->select_pack(c.id));
        seams.messages.calls.clear();
        EXPECT_EQ(frame->export_pack(out), 1);
        ASSERT_EQ(seams.messages.calls.size(), 1u);
        EXPECT_EQ(seams.messages.calls[0].text_id, c.text_id);
        EXPECT_EQ(seams.messages.calls[0].args, c.args);
        EXPECT_TRUE(fs::is_empty(out));
    }
    close_frame();
}

}  // namespace
