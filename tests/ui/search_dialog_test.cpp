// The search window on a real store: its hits counted against grep over a dump of the
// coffer's names, Go to in the main window and the file list (found, and gone meanwhile),
// the one window of the Find command, its buttons and its texts in every language.
#include "tests/ui/main_frame_fixture.h"
#include "tests/ui/members_pack.h"

#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/compress_method.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "engine/engine_errors.h"
#include "tests/support/command_runner.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/dialogs/CSearchDlg.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/command_table.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <set>

namespace {

using uitest::control;
using uitest::Member;

// Describes one pack built in SetUp. Each name becomes a member path whose content is "content of
// " followed by that path.
struct PackSpec {
    std::string title;
    std::string folder;  // title of its folder, empty for the root
    std::string subtype;
    std::vector<std::string> names;
};

// Folders by title with the title of the folder they lie in.
const std::vector<std::pair<std::string, std::string>> kFolders = {
    {"Reports", ""}, {"Archive", "Reports"}, {"Misc", ""}, {"Old reports", "Misc"}};
// Packs with a subtype add only their titles to the dump. The mixed cases ("b.TXT", "REPORTS",
// "Report.jpg") make searches with and without Match case give different counts.
const std::vector<PackSpec> kPacks = {
    {"Annual Report",
     "Reports",
     "",
     {"report/a.txt", "report/b.TXT", "report/2024/q1 report.txt", "notes/Summary.txt"}},
    {"Copy", "Archive", "", {"report/old report.txt", "misc/readme", "top.txt"}},
    {"memo report", "", "file", {"report.txt"}},
    {"Report passwords", "Misc", "password_file", {"password_file.xml"}},
    {"Photos", "Misc", "", {"REPORTS/x.jpg", "y/REPORT/z.jpg", "y/REPORT/w.jpg", "Report.jpg"}},
};

// Returns everything before the last slash: "report/2024/q1 report.txt" gives "report/2024", and a
// name without a slash gives an empty string.
std::string folder_part(const std::string& name) {
    const std::size_t at = name.rfind('/');
    return at == std::string::npos ? std::string() : name.substr(0, at);
}
// Returns the part after the last slash, or the whole name when there is none: "report/2024" gives
// "2024".
std::string last_part(const std::string& name) {
    const std::size_t at = name.rfind('/');
    return at == std::string::npos ? name : name.substr(at + 1);
}

class SearchDialogTest : public uitest::MainFrameTest {
protected:
    // Folders are made in kFolders order, so a parent's id is already in folder_ids when its child
    // looks it up. An empty folder means the root. The frame opens only after the whole store is
    // built, so it shows all of it.
    void SetUp() override {
        MainFrameTest::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& [title, parent] : kFolders)
            folder_ids[title] = make_folder(title, parent.empty() ? "" : folder_ids[parent]);
        for (const PackSpec& p : kPacks) {
            std::vector<Member> members;
            for (const std::string& n : p.names) members.push_back({n, "content of " + n});
            pack_ids[p.title] = uitest::add_members_pack(path("work"), p.title, members,
                                                         p.folder.empty() ? "" : folder_ids[p.folder],
                                                         p.subtype, COMPRESS_PPMD);
        }
        open_frame();
    }

    // Opens the window through the Find command.
    CSearchDlg* open_search() {
        // A second Find while the window is open returns the same window the frame keeps.
        EXPECT_TRUE(frame->run_command(cmd::FIND));
        return frame->search_dialog();
    }

    // The results are read right after the click, so Start fills the list before the click
    // returns.
    void search(CSearchDlg* dialog, const QString& text, bool match_case) {
        dialog->text_edit()->setText(text);
        dialog->match_case_box()->setChecked(match_case);
        QTest::mouseClick(dialog->start_button(), Qt::LeftButton);
    }

    // The row showing the hit that satisfies the test; -1 when none.
    int row_of(CSearchDlg* dialog, const std::function<bool(const QTreeWidgetItem*)>& is) {
        CSelKeepListCtrl* list = dialog->result_list();
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (is(list->topLevelItem(r))) return r;
        return -1;
    }

    // Go to on the row; a hit inside a pack opens its file list, which goes to in_list.
    void go_to_row(CSearchDlg* dialog, int row, const std::function<void(CFileListDlg*)>& in_list = {}) {
        ASSERT_GE(row, 0);
        CSelKeepListCtrl* list = dialog->result_list();
        list->setCurrentItem(list->topLevelItem(row));
        ASSERT_TRUE(dialog->go_to_button()->isEnabled());
        if (!in_list) {
            QTest::mouseClick(dialog->go_to_button(), Qt::LeftButton);
            return;
        }
        uitest::with_modal([&] { QTest::mouseClick(dialog->go_to_button(), Qt::LeftButton); },
                           [&](QWidget* modal) {
                               auto* files = dynamic_cast<CFileListDlg*>(modal);
                               EXPECT_NE(files, nullptr);
                               if (files) in_list(files);
                               modal->close();
                           });
    }

    // The file selected in the file list; empty when none.
    static QString selected_file(CFileListDlg* files) {
        // Uses the name column of the first selected row.
        const QList<QTreeWidgetItem*> rows = files->list()->selectedItems();
        return rows.isEmpty() ? QString() : rows.front()->text(0);
    }

    // dm_text reads the id through the given DataMan getter. The root folder and "no open pack"
    // both compare equal to an empty string below.
    std::string current_folder() { return dm_text(&DataMan::get_cur_dir_id); }
    std::string current_pack() {
        return DataMan::is_cur_pack_open() ? dm_text(&DataMan::get_cur_pack_id) : std::string();
    }

    std::map<std::string, std::string> folder_ids;
    std::map<std::string, std::string> pack_ids;
};

// The dump the counts are checked against: one line per title, per distinct folder path in
// each pack of several files (the folder's own name) and per file name in those packs.
struct Dump {
    std::string titles, folders, files;
};
// Worked example: Annual Report gives the folders "report", "2024" and "notes". Only the folder
// directly holding a file counts, once per pack, so Photos gives "REPORTS" and one "REPORT" for
// y/REPORT, and "y" alone is never a folder line.
Dump make_dump() {
    Dump d;
    for (const auto& f : kFolders) d.titles += f.first + "\n";
    for (const PackSpec& p : kPacks) {
        d.titles += p.title + "\n";
        if (!p.subtype.empty()) continue;
        std::set<std::string> paths;
        for (const std::string& n : p.names) {
            d.files += last_part(n) + "\n";
            const std::string folder = folder_part(n);
            if (!folder.empty() && paths.insert(folder).second) d.folders += last_part(folder) + "\n";
        }
    }
    return d;
}

// -c counts matching lines, -F takes the text literally, and -i ignores case when Match case is
// off. C.UTF-8 fixes case folding regardless of the host's locale. The text sits in single quotes,
// so it must contain none.
int grep_count(const std::string& file, const std::string& text, bool match_case) {
    const testsupport::CommandRun run =
        testsupport::run_command(std::string("LC_ALL=C.UTF-8 grep -c") + (match_case ? "" : "i") + "F -- '" +
                                 text + "' '" + file + "'");
    // Exit code 1 means no line matched; grep still prints 0 then. stoi stops at the trailing
    // newline.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.output;
    return std::stoi(run.output.empty() ? "0" : run.output);
}

TEST_F(SearchDialogTest, HitsCountAsGrepOverTheNamesAndGoToShowsThem) {
    const Dump dump = make_dump();
    testsupport::write_file(path("titles"), dump.titles);
    testsupport::write_file(path("folders"), dump.folders);
    testsupport::write_file(path("files"), dump.files);
    CSearchDlg* dialog = open_search();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());

    // Each text runs with and without Match case. For "2024" the dump has one folder line and no
    // title or file line, so exactly one row is expected.
    for (const char* text : {"report", "REPORT", "Report", "2024", ".txt", "e", "SUMMARY", "y"}) {
        for (bool match_case : {false, true}) {
            SCOPED_TRACE(std::string(text) + (match_case ? " (case)" : ""));
            search(dialog, QString::fromLatin1(text), match_case);
            int titles = 0, folders = 0, files = 0;
            CSelKeepListCtrl* list = dialog->result_list();
            ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(dialog->results().size()));
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                const QTreeWidgetItem* row = list->topLevelItem(r);
                // Column 0 holds the location and shares the store's root prefix. A row with a
                // file in column 3 counts as a file, one with only column 2 as a folder inside a
                // pack, and any other as a title.
                EXPECT_TRUE(row->text(0).startsWith(QStringLiteral("alice/"))) << row->text(0).toStdString();
                ++(!row->text(3).isEmpty() ? files : !row->text(2).isEmpty() ? folders : titles);
            }
            EXPECT_EQ(titles, grep_count(path("titles"), text, match_case));
            EXPECT_EQ(folders, grep_count(path("folders"), text, match_case));
            EXPECT_EQ(files, grep_count(path("files"), text, match_case));
        }
    }

    // A file inside a pack: its folder and pack, and the file list at its folder and the file.
    seams.messages.calls.clear();
    // "old report" also matches the folder title "Old reports", so the row is picked by its file
    // name.
    search(dialog, QStringLiteral("old report"), false);
    go_to_row(dialog, row_of(dialog, [](const QTreeWidgetItem* r) { return r->text(3) == "old report.txt"; }),
              [&](CFileListDlg* files) {
                  EXPECT_EQ(current_folder(), folder_ids["Archive"]);
                  EXPECT_EQ(current_pack(), pack_ids["Copy"]);
                  EXPECT_EQ(frame->list_view()->list()->currentItem()->text(0), QStringLiteral("Copy"));
                  EXPECT_EQ(files->shown_folder(), "report");
                  EXPECT_EQ(selected_file(files), QStringLiteral("old report.txt"));
              });
    // A folder inside a pack: the file list at that folder, no file chosen.
    search(dialog, QStringLiteral("2024"), true);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    go_to_row(dialog, 0, [&](CFileListDlg* files) {
        EXPECT_EQ(current_pack(), pack_ids["Annual Report"]);
        EXPECT_EQ(files->shown_folder(), "report/2024");
        EXPECT_EQ(selected_file(files), QString());
    });
    // A folder's title: the folder, no pack.
    search(dialog, QStringLiteral("old reports"), false);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog->result_list()->topLevelItem(0)->text(0), QStringLiteral("alice/Misc/Old reports"));
    go_to_row(dialog, 0);
    EXPECT_EQ(current_folder(), folder_ids["Old reports"]);
    EXPECT_EQ(current_pack(), "");
    EXPECT_TRUE(frame->list_view()->list()->selectedItems().isEmpty());
    // A pack's title in the root.
    search(dialog, QStringLiteral("memo"), true);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    go_to_row(dialog, 0);
    EXPECT_EQ(current_folder(), "");
    EXPECT_EQ(current_pack(), pack_ids["memo report"]);
    EXPECT_TRUE(seams.messages.calls.empty());
}

TEST_F(SearchDialogTest, GoToAHitGoneMeanwhileSaysWhatIsMissing) {
    CSearchDlg* dialog = open_search();
    // The rows are found before the pack and folder are deleted, and the results list keeps them
    // afterwards.
    search(dialog, QStringLiteral("o"), false);
    const int pack_row = row_of(dialog, [](const QTreeWidgetItem* r) {
        return r->text(1) == "Photos" && r->text(2).isEmpty() && r->text(3).isEmpty();
    });
    const int folder_row =
        row_of(dialog, [](const QTreeWidgetItem* r) { return r->text(0) == "alice/Misc/Old reports"; });
    ASSERT_GE(pack_row, 0);
    ASSERT_GE(folder_row, 0);

    // Photos is deleted from Misc and Old reports is removed while the search window keeps its
    // rows.
    ASSERT_TRUE(frame->tree_view()->select_folder(folder_ids["Misc"]));
    ASSERT_TRUE(frame->list_view()->select_pack(pack_ids["Photos"]));
    ASSERT_EQ(DataMan::delete_pack(), 0);
    ASSERT_TRUE(frame->tree_view()->select_folder(folder_ids["Old reports"]));
    ASSERT_EQ(DataMan::delete_directory(), 0);

    // The missing pack raises one ENGINE_NO_PACK message and leaves Misc current. The missing
    // folder then raises ENGINE_NO_DIRECTORY.
    go_to_row(dialog, pack_row);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, ENGINE_NO_PACK);
    EXPECT_EQ(current_folder(), folder_ids["Misc"]);
    go_to_row(dialog, folder_row);
    ASSERT_EQ(seams.messages.calls.size(), 2u);
    EXPECT_EQ(seams.messages.calls[1].text_id, ENGINE_NO_DIRECTORY);
}

TEST_F(SearchDialogTest, ButtonsFollowTheTextAndTheSelection) {
    CSearchDlg* dialog = open_search();
    // Start is enabled only while the text is non-empty. Go to is enabled only while a row is
    // current, and a search with no hit shows the no-results message.
    EXPECT_FALSE(dialog->start_button()->isEnabled());
    EXPECT_FALSE(dialog->go_to_button()->isEnabled());
    dialog->text_edit()->setText(QStringLiteral("no such name"));
    EXPECT_TRUE(dialog->start_button()->isEnabled());
    QTest::mouseClick(dialog->start_button(), Qt::LeftButton);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_SEARCH_NO_RESULTS);
    EXPECT_EQ(dialog->result_list()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->go_to_button()->isEnabled());
    dialog->text_edit()->clear();
    EXPECT_FALSE(dialog->start_button()->isEnabled());

    // Without "Match case" an upper-case text finds a title written in mixed case.
    search(dialog, QStringLiteral("ANNUAL"), false);
    EXPECT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    EXPECT_FALSE(dialog->go_to_button()->isEnabled());
    dialog->result_list()->setCurrentItem(dialog->result_list()->topLevelItem(0));
    EXPECT_TRUE(dialog->go_to_button()->isEnabled());
    // A new search starts the list anew.
    search(dialog, QStringLiteral("ANNUAL"), true);
    EXPECT_EQ(dialog->result_list()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog->go_to_button()->isEnabled());
    // A double click on a row goes to its hit.
    search(dialog, QStringLiteral("Summary"), true);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    CSelKeepListCtrl* list = dialog->result_list();
    const QRect cell = list->visualItemRect(list->topLevelItem(0));
    // The single click makes the row current. The double click then goes to it like Go to, opening
    // the file list at notes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    uitest::with_modal([&] { QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center()); },
                       [&](QWidget* modal) {
                           auto* files = dynamic_cast<CFileListDlg*>(modal);
                           ASSERT_NE(files, nullptr);
                           EXPECT_EQ(files->shown_folder(), "notes");
                           EXPECT_EQ(selected_file(files), QStringLiteral("Summary.txt"));
                           modal->close();
                       });
    EXPECT_EQ(current_folder(), folder_ids["Reports"]);
    EXPECT_EQ(current_pack(), pack_ids["Annual Report"]);
}

TEST_F(SearchDialogTest, OneWindowThatClosesForGoodAndSpeaksEveryLanguage) {
    CSearchDlg* dialog = open_search();
    ASSERT_NE(dialog, nullptr);
    // A second Find brings back the same window instead of opening another.
    EXPECT_EQ(open_search(), dialog);
    search(dialog, QStringLiteral("report"), false);
    for (const auto& [lang, name] : {std::pair{LANG_ENGLISH, "en"}, std::pair{LANG_HUNGARIAN, "hu"},
                                     std::pair{LANG_ITALIAN, "it"}, std::pair{LANG_CZECH, "cs"}}) {
        // update_language retranslates the open window. Column headers take consecutive ids from
        // FIRST_COLUMN_ID, and the accessible names follow the two labels.
        tr_set_language(lang);
        frame->update_language();
        EXPECT_EQ(dialog->windowTitle(), qtr(CSearchDlg::TEMPLATE_ID)) << name;
        for (int id : {CSearchDlg::TEXT_LABEL_ID, CSearchDlg::RESULTS_LABEL_ID})
            EXPECT_EQ(control<QLabel>(dialog, id)->text(), qtr(id)) << name;
        for (int id : {CSearchDlg::START_ID, CSearchDlg::GO_TO_ID})
            EXPECT_EQ(control<QPushButton>(dialog, id)->text(), qtr(id)) << name;
        EXPECT_EQ(dialog->match_case_box()->text(), qtr(CSearchDlg::MATCH_CASE_ID)) << name;
        for (int c = 0; c < CSearchDlg::COLUMN_COUNT; ++c)
            EXPECT_EQ(dialog->result_list()->headerItem()->text(c), qtr(CSearchDlg::FIRST_COLUMN_ID + c))
                << name;
        EXPECT_EQ(dialog->text_edit()->accessibleName(), qtr(CSearchDlg::TEXT_LABEL_ID)) << name;
        EXPECT_EQ(dialog->result_list()->accessibleName(), qtr(CSearchDlg::RESULTS_LABEL_ID)) << name;
        dialog->adjustSize();
        EXPECT_EQ(uitest::clipped_texts(dialog), std::vector<std::string>{}) << name;
        // Screenshots are saved only for English and Hungarian, with the window widened 120 px
        // past its size hint.
        if (lang == LANG_ENGLISH || lang == LANG_HUNGARIAN) {
            search(dialog, QStringLiteral("report"), false);
            dialog->resize(dialog->sizeHint().width() + 120, 420);
            uitest::grab_to_png(dialog, QStringLiteral("search-") + QLatin1String(name));
        }
    }
    tr_set_language(LANG_ENGLISH);

    QPointer<CSearchDlg> watched = dialog;
    // Escape deletes the window through deferred deletion. After the flush the frame no longer
    // points at it, so the next Find builds a new window with no rows.
    QTest::keyClick(dialog->text_edit(), Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(frame->search_dialog(), nullptr);
    CSearchDlg* again = open_search();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->result_list()->topLevelItemCount(), 0);
}

// Long paths and names: all four columns stay inside the list however wide the window is,
// and a pack's row names its folders once and the pack once.
TEST_F(SearchDialogTest, ColumnsFitTheWindowAndEachPathShowsOnce) {
    // The new folder lies three levels down, under Reports and Archive. The file sits two folders
    // deep in its pack and carries 60 x's in its name.
    const std::string deep = make_folder("A folder with a rather long title", folder_ids["Archive"]);
    const std::string long_name = "long report " + std::string(60, 'x') + ".txt";
    (void)uitest::add_members_pack(path("work"), "Quarterly report with a long title",
                                   {{"first level/second level/" + long_name, "a"}}, deep, "", COMPRESS_PPMD);
    CSearchDlg* dialog = open_search();
    ASSERT_NE(dialog, nullptr);
    search(dialog, QStringLiteral("long report"), false);
    CSelKeepListCtrl* list = dialog->result_list();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(0), QStringLiteral("alice/Reports/Archive/A folder with a rather long title"));
    EXPECT_EQ(row->text(1), QStringLiteral("Quarterly report with a long title"));
    EXPECT_EQ(row->text(2), QStringLiteral("first level/second level"));
    EXPECT_EQ(row->text(3), QString::fromStdString(long_name));
    // Column 0 is the folder path, 1 the pack, 2 the folders inside the pack and 3 the file. Each
    // tooltip holds the same text as its cell.
    for (int c = 0; c < CSearchDlg::COLUMN_COUNT; ++c) EXPECT_EQ(row->toolTip(c), row->text(c)) << c;
    // A pack in the root and a folder: the root's "/" and the folder's own path.
    search(dialog, QStringLiteral("memo"), true);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("alice/"));
    search(dialog, QStringLiteral("Archive"), true);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("alice/Reports/Archive"));

    search(dialog, QStringLiteral("long report"), false);
    // At the narrowest width the dialog allows, and at 700 and 1400 px, every column must start
    // and end inside the viewport and keep at least 40 px. processEvents lets the layout settle
    // first.
    for (int width : {dialog->minimumSizeHint().width(), 700, 1400}) {
        SCOPED_TRACE(width);
        dialog->resize(width, 420);
        QApplication::processEvents();
        const int room = list->viewport()->width();
        for (int c = 0; c < CSearchDlg::COLUMN_COUNT; ++c) {
            const int left = list->header()->sectionViewportPosition(c);
            EXPECT_GE(left, 0) << c;
            EXPECT_LE(left + list->header()->sectionSize(c), room) << c;
            EXPECT_GE(list->header()->sectionSize(c), 40) << c;
        }
    }
    uitest::grab_to_png(dialog, QStringLiteral("search-long-names"));
}

// A Go to whose pack is gone leaves no row selected, so a Go to on a hit in the pack that
// was selected before opens that pack again (its file list used to find no current pack).
TEST_F(SearchDialogTest, GoToAfterAMissingPackOpensThePackThatWasSelected) {
    CSearchDlg* dialog = open_search();
    search(dialog, QStringLiteral("o"), false);
    // Both rows are taken before Report passwords is deleted.
    const int gone_row =
        row_of(dialog, [](const QTreeWidgetItem* r) { return r->text(1) == "Report passwords"; });
    const int file_row = row_of(dialog, [](const QTreeWidgetItem* r) { return r->text(3) == "Report.jpg"; });
    ASSERT_GE(gone_row, 0);
    ASSERT_GE(file_row, 0);
    // Photos is selected after the deletion, so a pack is selected when Go to meets the missing
    // one.
    ASSERT_TRUE(frame->tree_view()->select_folder(folder_ids["Misc"]));
    ASSERT_TRUE(frame->list_view()->select_pack(pack_ids["Report passwords"]));
    ASSERT_EQ(DataMan::delete_pack(), 0);
    ASSERT_TRUE(frame->list_view()->select_pack(pack_ids["Photos"]));

    // The missing pack raises ENGINE_NO_PACK, leaves no pack open and clears the list selection.
    go_to_row(dialog, gone_row);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, ENGINE_NO_PACK);
    EXPECT_EQ(current_pack(), "");
    EXPECT_TRUE(frame->list_view()->list()->selectedItems().isEmpty());

    // Photos, selected beforehand, opens again for its file, and no second message is raised.
    go_to_row(dialog, file_row, [&](CFileListDlg* files) {
        EXPECT_EQ(current_pack(), pack_ids["Photos"]);
        EXPECT_EQ(selected_file(files), QStringLiteral("Report.jpg"));
    });
    EXPECT_EQ(seams.messages.calls.size(), 1u);
}

// Names that would break a filter path if they were formatted into one: the hits and Go to
// find them by exact comparison.
TEST_F(SearchDialogTest, GoToFindsNamesWithBracketsAndQuotes) {
    const std::string folder = make_folder("Br]ack'et \"q\"");
    const std::string pack = uitest::add_members_pack(
        path("work"), "Odd ]'\" pack", {{"x]'y/z\"w/f]'\"g.txt", "a"}, {"x]'y/z\"w/h.txt", "b"}}, folder, "",
        COMPRESS_PPMD);
    // The folder was made after the frame opened, so the tree is refreshed to show it.
    frame->tree_view()->refresh();
    CSearchDlg* dialog = open_search();

    // With Match case the three characters match the pack title (row 0, with the folder path in
    // column 0) and f]'"g.txt (row 1). No folder name contains all three in that order.
    search(dialog, QStringLiteral("]'\""), true);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->result_list()->topLevelItem(0)->text(0), QStringLiteral("alice/Br]ack'et \"q\""));
    EXPECT_EQ(dialog->result_list()->topLevelItem(0)->text(1), QStringLiteral("Odd ]'\" pack"));
    go_to_row(dialog, 1, [&](CFileListDlg* files) {
        EXPECT_EQ(current_folder(), folder);
        EXPECT_EQ(current_pack(), pack);
        EXPECT_EQ(files->shown_folder(), "x]'y/z\"w");
        EXPECT_EQ(selected_file(files), QStringLiteral("f]'\"g.txt"));
    });
    // Without Match case Z"W matches the folder z"w inside the pack.
    search(dialog, QStringLiteral("Z\"W"), false);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    go_to_row(dialog, 0, [&](CFileListDlg* files) { EXPECT_EQ(files->shown_folder(), "x]'y/z\"w"); });
    // BR]ACK'ET then matches the folder title, and Go to makes that folder current.
    search(dialog, QStringLiteral("BR]ACK'ET"), false);
    ASSERT_EQ(dialog->result_list()->topLevelItemCount(), 1);
    go_to_row(dialog, 0);
    EXPECT_EQ(current_folder(), folder);
    EXPECT_TRUE(seams.messages.calls.empty());
}

}  // namespace
