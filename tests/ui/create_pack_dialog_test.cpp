// "Create pack" on a real store: a list of files, folder trees and a saved page with its
// companion folder becomes a pack of the current folder that extracts to the same bytes;
// the totals against find; the 2 GB bound with sparse files; a failed build keeps the
// dialog; the window's command opens it.
#include "tests/ui/main_frame_fixture.h"

#include "client/coffer_key_holder.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/pack_file.h"
#include "codec/pack_header.h"
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "tests/support/command_runner.h"
#include "ui/dialogs/CCreatePackDlg.h"
#include "ui/dialogs/default_compression.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::run_command;
using uitest::control;
using uitest::MainFrameTest;

// Wraps a path in single quotes for the shell, since the test paths hold spaces and accented
// letters. None of them contains a single quote.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// A file with its folders.
void write_file(const std::string& path, const std::string& bytes) {
    // Parent folders are created first, so any nested test path can be written in one call.
    fs::create_directories(fs::path(path).parent_path());
    testsupport::write_file(path, bytes);
}

// A file of that size without its blocks.
void make_sparse(const std::string& path, uint64_t size) {
    // ftruncate grows the empty file to the full size, so its stat size is gigabytes while no data
    // is written. An ASSERT failing here returns from this helper only; the test itself carries
    // on.
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Reads the first column of the top-level rows, in the order the list shows them.
QStringList row_names(CCreatePackDlg& d) {
    QStringList out;
    auto* rows = control<CSelKeepListCtrl>(&d, CCreatePackDlg::LIST_ID);
    for (int i = 0; i < rows->topLevelItemCount(); ++i) out << rows->topLevelItem(i)->text(0);
    return out;
}

// Sets both the current item and the selection. A missing name is recorded as a failure without
// stopping the test.
void select_dialog_row(CCreatePackDlg& d, const QString& name) {
    auto* rows = control<CSelKeepListCtrl>(&d, CCreatePackDlg::LIST_ID);
    for (int i = 0; i < rows->topLevelItemCount(); ++i)
        if (rows->topLevelItem(i)->text(0) == name) {
            rows->setCurrentItem(rows->topLevelItem(i));
            rows->topLevelItem(i)->setSelected(true);
            return;
        }
    ADD_FAILURE() << "no row " << name.toStdString();
}

bool ok_enabled(CCreatePackDlg& d) {
    // The OK button carries the object name "1", the same id control() is given for it further
    // down.
    return d.findChild<QPushButton*>(QStringLiteral("1"))->isEnabled();
}

class CreatePackTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        // The dialog remembers the last picked folder across instances. Clearing it makes each
        // test's first folder pick start with no initial folder.
        CCreatePackDlg::forget_last_folder();
    }

    int shown(int text_id) const {
        // Counts the recorded message boxes that used this text id.
        int n = 0;
        for (const auto& c : seams.messages.calls) n += c.text_id == text_id;
        return n;
    }

    int sent(const std::string& command) const {
        // Counts the recorded exchanges sent with this command name, for example "new_pack".
        int n = 0;
        for (const auto& e : recorder->exchanges()) n += e.command == command;
        return n;
    }

    // The pack of the catalog with the title, extracted into a new folder; its path.
    std::string extract_pack_titled(const std::string& title) {
        // Logs in again before scanning the catalog. Entries that do not open are skipped, and
        // with several matching titles the last one wins. The fetched pack file is removed once
        // extracted, while the extracted folder is kept for comparison.
        login_again();
        int count = 0;
        EXPECT_EQ(DataMan::get_pack_count(count), 0);
        std::string id;
        for (int i = 0; i < count; ++i) {
            if (DataMan::open_entry(i)) continue;
            if (dm_text(&DataMan::get_entry_title) == title) id = dm_text(&DataMan::get_entry_pack_id);
            DataMan::close_entry();
        }
        EXPECT_FALSE(id.empty()) << "no pack " << title;
        std::string fetched;
        EXPECT_EQ(DataMan::get_pack_by_id(id, fetched), 0);
        // The unmasked coffer key is what PackFile::extract needs to read the pack.
        Secret key;
        EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
        const std::string out = path("extracted");
        PackFile pack;
        EXPECT_EQ(pack.extract(fetched, out, key.str(), nullptr, nullptr), 0) << get_last_error();
        fs::remove(fetched);
        return out;
    }
};

TEST_F(CreatePackTest, AListOfFilesFoldersAndAPageExtractsToTheSameFiles) {
    // The sources: a tree with nested folders, an empty file and UTF-8 names; a saved page
    // with its companion folder; two files of one name but for the letter case.
    const std::string src = path("src");
    write_file(src + "/tree/a/b/deep.txt", "deep inside\n");
    write_file(src + "/tree/a/x.txt", std::string(70000, 'x'));
    write_file(src + "/tree/árvíztűrő tükörfúrógép.txt", "ékezetes\n");
    write_file(src + "/tree/empty inside", "");
    fs::create_directories(src + "/tree/nothing here");
    write_file(src + "/page.html", "<html><img src=page_files/p.png></html>");
    write_file(src + "/page_files/p.png", std::string("\x89PNG\r\n", 6) + std::string(3000, '\0'));
    write_file(src + "/page_files/css/s.css", "body{}");
    write_file(src + "/one/notes.txt", "first notes");
    write_file(src + "/two/Notes.TXT", "second notes, left out");
    write_file(src + "/empty.dat", "");
    write_file(src + "/Ünnep.txt", "ünnep");

    open_frame();
    CCreatePackDlg d(frame.get(), seams.bundle());
    auto* combo = control<QComboBox>(&d, CCreatePackDlg::METHOD_ID);
    // Without a stored choice, index 1 is preselected, and OK stays off while there are no files
    // and no title.
    EXPECT_EQ(combo->currentIndex(), 1) << "without Settings: Standard compress";
    EXPECT_EQ(combo->currentText().toStdString(), "Standard compress");
    EXPECT_FALSE(ok_enabled(d));

    // missing.txt does not exist and is left out. page.html also brings its companion page_files
    // folder as a row of its own. In the second pick, Notes.TXT differs from the already listed
    // notes.txt only by letter case and is left out, while Ünnep.txt gets in.
    seams.pickers.files_answers.push_back(
        {QString::fromStdString(src + "/page.html"), QString::fromStdString(src + "/one/notes.txt"),
         QString::fromStdString(src + "/missing.txt"), QString::fromStdString(src + "/empty.dat")});
    d.on_add_file();
    seams.pickers.files_answers.push_back(
        {QString::fromStdString(src + "/two/Notes.TXT"), QString::fromStdString(src + "/Ünnep.txt")});
    d.on_add_file();
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(src + "/tree")});
    d.on_add_directory();
    // Only one folder dialog was shown. The first had no initial folder, and the picked folder is
    // then remembered as the last one.
    ASSERT_EQ(seams.pickers.folder_calls.size(), 1u);
    EXPECT_TRUE(seams.pickers.folder_calls[0].initial_folder.isEmpty()) << "no folder the first time";
    EXPECT_EQ(CCreatePackDlg::last_folder().toStdString(), src + "/tree");
    // Rows keep the order of adding, with the companion folder right after its page.
    EXPECT_EQ(row_names(d),
              (QStringList{"page.html", "page_files", "notes.txt", "empty.dat", "Ünnep.txt", "tree"}));
    EXPECT_EQ(shown(TEXT_PACK_TOO_BIG), 0);

    // The totals are what find counts of the same sources.
    const std::string sources = quoted(src + "/page.html") + " " + quoted(src + "/page_files") + " " +
                                quoted(src + "/one/notes.txt") + " " + quoted(src + "/empty.dat") + " " +
                                quoted(src + "/Ünnep.txt") + " " + quoted(src + "/tree");
    // find counts only regular files, so the empty folder adds nothing and empty files add a size
    // of 0. Both outputs end in a newline, hence the "\n" appended to the dialog's numbers.
    auto find_count = run_command("find " + sources + " -type f -printf '%s\\n' | wc -l");
    auto find_sum = run_command("find " + sources + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'");
    ASSERT_EQ(find_count.exit_code, 0);
    EXPECT_EQ(std::to_string(d.list().file_count()) + "\n", find_count.output);
    EXPECT_EQ(std::to_string(d.list().total_size()) + "\n", find_sum.output);
    // The totals field begins with the file count, so it is compared as a prefix.
    const QString totals = control<QLineEdit>(&d, CCreatePackDlg::TOTALS_ID)->text();
    EXPECT_TRUE(totals.startsWith(QStringLiteral("Number of files: %1,").arg(d.list().file_count())))
        << totals.toStdString();

    // With files but no title OK is off, and both the empty title and OK say why.
    auto* title = control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID);
    auto* ok = control<QPushButton>(&d, 1);
    EXPECT_FALSE(ok_enabled(d));
    EXPECT_EQ(title->placeholderText().toStdString(),
              "Give the pack a title: without one it cannot be created.");
    // While OK is off, its tooltip and accessible description repeat the placeholder that says
    // why. Setting a title clears the tooltip.
    EXPECT_EQ(ok->toolTip(), title->placeholderText());
    EXPECT_EQ(ok->accessibleDescription(), title->placeholderText());
    uitest::grab_to_png(&d, QStringLiteral("create-pack-no-title-en"));
    title->setText(QStringLiteral("Ünnepi csomag"));
    EXPECT_TRUE(ok_enabled(d));
    EXPECT_TRUE(ok->toolTip().isEmpty());
    uitest::grab_to_png(&d, QStringLiteral("create-pack-en"));
    // Clearing the recorder first means the count below sees only what accept sent: exactly one
    // new_pack.
    recorder->clear();
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(sent("new_pack"), 1);

    // What comes back out is what went in.
    const std::string expected = path("expected");
    fs::create_directories(expected + "/page_files");
    for (const char* each : {"page.html", "empty.dat", "Ünnep.txt"})
        fs::copy(src + "/" + each, expected + "/" + each);
    fs::copy(src + "/page_files", expected + "/page_files", fs::copy_options::recursive);
    fs::copy(src + "/one/notes.txt", expected + "/notes.txt");
    fs::copy(src + "/tree", expected + "/tree", fs::copy_options::recursive);
    fs::remove(expected + "/tree/nothing here");  // packs hold files, not folders
    const std::string out = extract_pack_titled("Ünnepi csomag");
    auto diff = run_command("diff -r " + quoted(expected) + " " + quoted(out) + " 2>&1");
    EXPECT_EQ(diff.exit_code, 0) << diff.output;
}

// "Create pack" takes names and links as paste, drop and the command line do: a refused file
// is not listed and is named; a folder's links and refused names are left out and named in
// one message, and the pack holds the rest.
TEST_F(CreatePackTest, RefusedNamesAndLinksInATreeAreNamedAndLeftOut) {
    const std::string src = path("src");
    write_file(src + "/back\\slash.txt", "slash");
    write_file(src + "/tree/ok.txt", "ok");
    // The tab shows in the message as a backslash and "t", not as a raw tab.
    write_file(src + "/tree/tab\tname.txt", "tab");
    write_file(src + "/outside/shadow", "secret");
    // A link inside the tree pointing outside it. Its target must not reach the pack.
    fs::create_symlink(src + "/outside/shadow", src + "/tree/to-shadow");

    open_frame();
    CCreatePackDlg d(frame.get(), seams.bundle());
    seams.messages.calls.clear();
    seams.pickers.files_answers.push_back({QString::fromStdString(src + "/back\\slash.txt")});
    d.on_add_file();
    EXPECT_TRUE(row_names(d).isEmpty());
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(),
              src + "/back\\slash.txt: " + std::string(tr(TEXT_NAME_BACKSLASH)));

    seams.messages.calls.clear();
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(src + "/tree")});
    d.on_add_directory();
    // The folder is still listed with its one acceptable file. One message lists both left-out
    // names, one per line.
    EXPECT_EQ(row_names(d), QStringList{"tree"});
    EXPECT_EQ(d.list().file_count(), 1u);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(),
              src + "/tree/tab\\tname.txt: " + std::string(tr(TEXT_NAME_CONTROL)) + "\n" + src +
                  "/tree/to-shadow: " + std::string(tr(TEXT_LEFT_OUT_LINK)));

    control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->setText(QStringLiteral("linked"));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::string out = extract_pack_titled("linked");
    // After extraction only ok.txt exists, so neither the tab name nor the link or its target was
    // packed.
    auto listing = run_command("cd " + quoted(out) + " && find . -type f | sort");
    EXPECT_EQ(listing.output, "./tree/ok.txt\n");
}

// The method stored in "Settings" is the first choice, and the one chosen is the pack's.
TEST_F(CreatePackTest, TheChosenMethodIsThePacks) {
    xml settings;
    load_settings_document(settings);
    // Method 2 is stored in Settings before the frame opens. Each new dialog then preselects index
    // 2, even after an earlier dialog chose index 0.
    ASSERT_EQ(write_default_compress_method(settings, 2), 0);
    ASSERT_EQ(settings_save_xml(SETTING_SETTINGS, settings), 0);
    write_file(path("src/plain.txt"), std::string(5000, 'a'));
    open_frame();
    for (int method : {2, 0}) {
        CCreatePackDlg d(frame.get(), seams.bundle());
        auto* combo = control<QComboBox>(&d, CCreatePackDlg::METHOD_ID);
        EXPECT_EQ(combo->currentIndex(), 2) << "the stored method";
        // Only three methods are offered in the box.
        EXPECT_EQ(combo->count(), 3) << "Lempel-Ziv is not offered";
        combo->setCurrentIndex(method);
        seams.pickers.files_answers.push_back({QString::fromStdString(path("src/plain.txt"))});
        d.on_add_file();
        control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->setText(QStringLiteral("method %1").arg(method));
        d.accept();
        ASSERT_EQ(d.result(), QDialog::Accepted);
    }
    login_again();
    int count = 0;
    ASSERT_EQ(DataMan::get_pack_count(count), 0);
    // Maps titles to pack ids, so each of the two packs can be fetched by the title carrying its
    // method.
    std::map<std::string, std::string> ids;
    for (int i = 0; i < count; ++i) {
        if (DataMan::open_entry(i)) continue;
        ids[dm_text(&DataMan::get_entry_title)] = dm_text(&DataMan::get_entry_pack_id);
        DataMan::close_entry();
    }
    for (int method : {2, 0}) {
        SCOPED_TRACE(method);
        const std::string title = "method " + std::to_string(method);
        std::string fetched;
        ASSERT_EQ(DataMan::get_pack_by_id(ids[title], fetched), 0);
        Secret key;
        ASSERT_EQ(DataMan::unmask_coffer_key(key), 0);
        PackInfo info;
        // pack_read_info reads the header and member list with the key without extracting. The
        // compress value recorded equals the combo index chosen: 2 and 0 here.
        EXPECT_EQ(pack_read_info(fetched, key.str(), info), 0);
        fs::remove(fetched);
        EXPECT_EQ(info.compress, method);
        EXPECT_EQ(info.title, title);
        ASSERT_EQ(info.members.size(), 1u);
        EXPECT_EQ(info.members[0].name, "plain.txt");
    }
}

// Adding the page also lists its companion folder. Deleting the page removes both rows and brings
// the file count and total size back exactly to their values with a.txt alone.
TEST_F(CreatePackTest, DeletingAPageTakesItsCompanionFolderAndTheTotalsGoBack) {
    const std::string src = path("src");
    write_file(src + "/a.txt", "12345");
    write_file(src + "/saved.htm", "<p>");
    write_file(src + "/saved_files/i.gif", "GIF89a");
    open_frame();
    CCreatePackDlg d(frame.get(), seams.bundle());
    seams.pickers.files_answers.push_back({QString::fromStdString(src + "/a.txt")});
    d.on_add_file();
    const uint64_t files_before = d.list().file_count(), size_before = d.list().total_size();
    seams.pickers.files_answers.push_back({QString::fromStdString(src + "/saved.htm")});
    d.on_add_file();
    EXPECT_EQ(row_names(d), (QStringList{"a.txt", "saved.htm", "saved_files"}));
    select_dialog_row(d, QStringLiteral("saved.htm"));
    d.on_delete();
    EXPECT_EQ(row_names(d), QStringList{"a.txt"});
    EXPECT_EQ(d.list().file_count(), files_before);
    EXPECT_EQ(d.list().total_size(), size_before);

    // A second folder pick starts where the first one ended.
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(src + "/saved_files")});
    d.on_add_directory();
    seams.pickers.folder_answers.push_back({2, QString()});
    d.on_add_directory();
    ASSERT_EQ(seams.pickers.folder_calls.size(), 2u);
    EXPECT_EQ(seams.pickers.folder_calls[1].initial_folder.toStdString(), src + "/saved_files");
    EXPECT_EQ(row_names(d), (QStringList{"a.txt", "saved_files"}));
}

// Sizes are counted in 64 bits: nothing of 2 GB or more gets in by its low 32 bits.
TEST_F(CreatePackTest, TheTwoGigabyteBoundWithSparseFiles) {
    // G2 is 2^31 = 2147483648. A file is listed only below G2. A folder of exactly G2 is listed
    // without a message, yet OK stays off. The two 2^32 cases have low 32 bits of 1 and 0, so a
    // 32-bit count would have let them in.
    constexpr uint64_t G2 = uint64_t{1} << 31;
    struct Case {
        const char* what;
        bool folder;
        uint64_t size;
        bool added;
        bool message;
        bool ok;
    };
    const Case cases[] = {
        {"a file one byte below 2 GB", false, G2 - 1, true, false, true},
        {"a file of 2 GB", false, G2, false, true, false},
        {"a file of 4 GB and one byte (low 32 bits: 1)", false, (uint64_t{1} << 32) + 1, false, true, false},
        {"a folder of exactly 2 GB", true, G2, true, false, false},
        {"a folder one byte over 2 GB", true, G2 + 1, false, true, false},
        {"a folder of 4 GB (low 32 bits: 0)", true, uint64_t{1} << 32, false, true, false},
    };
    open_frame();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = path("big" + std::to_string(++n));
        make_sparse(folder + "/sparse.bin", c.size);
        seams.messages.calls.clear();
        // The title is set before adding, so OK depends only on the size. Each case has its own
        // folder and dialog, and cleared messages.
        CCreatePackDlg d(frame.get(), seams.bundle());
        control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->setText(QStringLiteral("big"));
        if (c.folder) {
            seams.pickers.folder_answers.push_back({1, QString::fromStdString(folder)});
            d.on_add_directory();
        } else {
            seams.pickers.files_answers.push_back({QString::fromStdString(folder + "/sparse.bin")});
            d.on_add_file();
        }
        EXPECT_EQ(d.list().row_count(), c.added ? 1u : 0u);
        EXPECT_EQ(d.list().total_size(), c.added ? c.size : 0u);
        EXPECT_EQ(shown(TEXT_PACK_TOO_BIG), c.message ? 1 : 0);
        EXPECT_EQ(ok_enabled(d), c.ok);
        // Each sparse folder is removed before the next case makes its own.
        fs::remove_all(folder);
    }
}

// gone.txt is deleted after it was listed, so building the pack fails. The dialog stays open with
// both rows and an enabled list, sends no new_pack, and leaves no ".~~~" file in the temp folder.
TEST_F(CreatePackTest, AFailedBuildKeepsTheDialogAndItsList) {
    const std::string src = path("src");
    write_file(src + "/kept.txt", "kept");
    write_file(src + "/gone.txt", "gone soon");
    open_frame();
    CCreatePackDlg d(frame.get(), seams.bundle());
    control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->setText(QStringLiteral("never"));
    seams.pickers.files_answers.push_back(
        {QString::fromStdString(src + "/kept.txt"), QString::fromStdString(src + "/gone.txt")});
    d.on_add_file();
    fs::remove(src + "/gone.txt");
    recorder->clear();
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(sent("new_pack"), 0);
    EXPECT_EQ(row_names(d), (QStringList{"kept.txt", "gone.txt"}));
    EXPECT_TRUE(control<QWidget>(&d, CCreatePackDlg::LIST_ID)->isEnabled());
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    for (const auto& e : fs::directory_iterator(temp))
        EXPECT_NE(e.path().extension().string(), ".~~~") << "left behind: " << e.path();
}

// The command needs a selected folder with focus on the tree. with_modal runs it and drives the
// dialog it opens; the cast checks that the dialog is the create-pack one. The new pack then shows
// in the list of the current folder.
TEST_F(CreatePackTest, TheWindowsCommandCreatesThePackInTheCurrentFolder) {
    const std::string docs = make_folder("Docs");
    write_file(path("src/letter.txt"), "Dear reader");
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    focus_tree();
    ASSERT_TRUE(frame->has_launcher(cmd::NEW_PACK));
    ASSERT_TRUE(enabled(cmd::NEW_PACK));
    seams.pickers.files_answers.push_back({QString::fromStdString(path("src/letter.txt"))});
    uitest::with_modal([&] { frame->run_command(cmd::NEW_PACK); },
                       [&](QWidget* modal) {
                           auto* d = dynamic_cast<CCreatePackDlg*>(modal);
                           ASSERT_NE(d, nullptr);
                           d->on_add_file();
                           control<QLineEdit>(d, CCreatePackDlg::TITLE_ID)->setText(QStringLiteral("Letter"));
                           d->accept();
                       });
    EXPECT_EQ(list_titles(), QStringList{"Letter"});
}

// The dialog filled with real files, in Hungarian, with every control named by its label.
// Made wider, the list's header runs its whole width, in every language.
TEST_F(CreatePackTest, TheListsHeaderRunsTheWholeWidth) {
    const std::string src = path("src");
    write_file(src + "/notes.txt", "notes");
    open_frame();
    // The language is switched for each dialog and reset to English at the end, so later tests see
    // English texts.
    for (const auto& language : uitest::kLanguages) {
        SCOPED_TRACE(language.name);
        tr_set_language(language.lang);
        CCreatePackDlg d(frame.get(), seams.bundle());
        seams.pickers.files_answers.push_back({QString::fromStdString(src + "/notes.txt")});
        d.on_add_file();
        d.show();
        // processEvents lets the resize and layout take effect before the header and the viewport
        // are measured. The first column keeps a width of 170.
        d.resize(900, d.height());
        QApplication::processEvents();
        auto* list = control<QTreeWidget>(&d, CCreatePackDlg::LIST_ID);
        EXPECT_EQ(list->header()->length(), list->viewport()->width());
        EXPECT_EQ(list->columnWidth(0), 170);
        uitest::grab_to_png(&d, QStringLiteral("create-pack-wide-%1").arg(QLatin1String(language.name)));
    }
    tr_set_language(LANG_ENGLISH);
}

// In Hungarian, the placeholder is the translated title-needed text. Window title, title and list
// accessible names and the folder button text are checked literally, while totals and method are
// only required to have some accessible name.
TEST_F(CreatePackTest, HungarianLooksAndAccessibleNames) {
    const std::string src = path("src");
    write_file(src + "/számla 2026.pdf", std::string(123456, 'p'));
    write_file(src + "/fotók/nyár/tó.jpg", std::string(2500000, 'j'));
    write_file(src + "/fotók/tél.jpg", std::string(1800000, 'j'));
    open_frame();
    tr_set_language(LANG_HUNGARIAN);
    CCreatePackDlg d(frame.get(), seams.bundle());
    seams.pickers.files_answers.push_back({QString::fromStdString(src + "/számla 2026.pdf")});
    d.on_add_file();
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(src + "/fotók")});
    d.on_add_directory();
    EXPECT_EQ(control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->placeholderText(),
              qtr(TEXT_PACK_TITLE_NEEDED));
    uitest::grab_to_png(&d, QStringLiteral("create-pack-no-title-hu"));
    control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->setText(QStringLiteral("Családi iratok"));
    select_dialog_row(d, QStringLiteral("fotók"));
    EXPECT_EQ(d.windowTitle().toStdString(), "Csomag létrehozása");
    EXPECT_EQ(control<QLineEdit>(&d, CCreatePackDlg::TITLE_ID)->accessibleName().toStdString(),
              "A csomag címe");
    EXPECT_EQ(control<QWidget>(&d, CCreatePackDlg::LIST_ID)->accessibleName().toStdString(),
              "A csomag tartalma");
    EXPECT_FALSE(control<QWidget>(&d, CCreatePackDlg::TOTALS_ID)->accessibleName().isEmpty());
    EXPECT_FALSE(control<QWidget>(&d, CCreatePackDlg::METHOD_ID)->accessibleName().isEmpty());
    EXPECT_EQ(control<QPushButton>(&d, CCreatePackDlg::ADD_DIRECTORY_ID)->text().toStdString(),
              "Mappa hozzáadása");
    uitest::grab_to_png(&d, QStringLiteral("create-pack-hu"));
}

}  // namespace
