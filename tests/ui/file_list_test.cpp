// The file list of a pack on a real store: the folder tree and the files of the selected
// folder, the folder and file to select, View with a real program started without a shell,
// the pack built again from the work folder when the dialog closes (folders kept, two files
// of one name both kept), edits kept on disk when the replace fails, and Export.
#include "tests/ui/main_frame_fixture.h"
#include "tests/ui/members_pack.h"

#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/pack_descriptions.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/pack_file.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/store/store_layout.h"
#include "platform/temp_base.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/unreadable_folder.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CDialogStatusBar.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CTranslatedMenuBar.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

// The files of the test pack: two of one name in different folders, a file at the root,
// and folders below folders.
const std::map<std::string, std::string> kFiles = {
    {"a/x.txt", "first x"},   {"b/x.txt", "second x"}, {"top.txt", "at the root"},
    {"a/b/deep.txt", "deep"}, {"a/c/e.txt", "e"},
};

class FileListTest : public uitest::MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        viewer_ = path("viewer.sh");
        // Appends to the file it is given, as an editor would save it.
        write_file(viewer_, "#!/bin/sh\nprintf ' edited' >> \"$1\"\n");
        ::chmod(viewer_.c_str(), 0700);
        looker_ = path("looker.sh");
        write_file(looker_, "#!/bin/sh\ncat \"$1\" > /dev/null\n");
        ::chmod(looker_.c_str(), 0700);
        seams.associations.commands[".txt"] = viewer_ + " %s";
        // A viewer runs until the user closes it, not for no time at all.
        seams.clock.step = 10 * 10'000'000LL;
    }
    void TearDown() override {
        dialog_.reset();
        unsetenv("XDG_DATA_HOME");
        MainFrameTest::TearDown();
    }

    // A pack of several files made from a tree: each top-level entry a file or a folder entry.
    std::string add_tree_pack(const std::string& title, const std::string& folder,
                              const std::map<std::string, std::string>& files) {
        static int n = 0;
        std::string dir = path("tree" + std::to_string(++n));
        std::set<std::string> top;
        for (const auto& [name, content] : files) {
            fs::create_directories(fs::path(dir + "/" + name).parent_path());
            write_file(dir + "/" + name, content);
            top.insert(name.substr(0, name.find('/')));
        }
        xml list;
        EXPECT_EQ(list.create(nullptr, "filelist"), 0);
        EXPECT_EQ(list.set_text(0, "filelist/title", title.c_str()), 0);
        EXPECT_EQ(list.set_text(0, "filelist/owner", dm_text(&DataMan::get_cur_coffer_id).c_str()), 0);
        int i = 0;
        for (const std::string& entry : top) {
            EXPECT_EQ(list.add_element(0, "filelist/file"), 0);
            EXPECT_EQ(list.set_text(0, xml::format_path("filelist/file[%d]/fullfilename", i++).c_str(),
                                    (dir + "/" + entry).c_str()),
                      0);
        }
        return put_pack(list, dir + ".pack", folder);
    }

    std::string put_pack(xml& list, const std::string& target, const std::string& folder) {
        Secret key;
        EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
        PackFile builder;
        EXPECT_EQ(builder.create_from_filelist(list, target, key.str(), nullptr), 0) << get_last_error();
        std::set<std::string> before = catalog_ids();
        EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(target), dm_id(folder), std::string()), 0)
            << get_last_error();
        fs::remove(target);
        for (const std::string& each : catalog_ids())
            if (!before.count(each)) return each;
        return {};
    }

    // The frame with the real process runner, the pack's row selected.
    void open_on(const QString& title, bool real_viewer = true) {
        UiSeams s = seams.bundle();
        if (real_viewer) s.processes = default_seams().processes;
        open_frame(s);
        select_row(title);
    }

    // The dialog on the current pack, opened as the frame opens it.
    CFileListDlg* open_dialog(const QString& folder = {}, const QString& file = {}) {
        CMainFrame* f = frame.get();
        dialog_ = std::make_unique<CFileListDlg>(
            f, [f](const std::string& target) { return f->export_pack(target); }, f->seams());
        dialog_->set_folder_to_select(folder);
        dialog_->set_file_to_select(file);
        dialog_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return dialog_.get();
    }

    // Views the file (folder path, base name) in the open dialog.
    void view(const std::string& folder, const QString& name) {
        ASSERT_TRUE(dialog_->select_folder(folder)) << folder;
        int row = dialog_->row_of(name);
        ASSERT_GE(row, 0) << name.toStdString();
        dialog_->view_file(row);
    }

    // The current pack's members as the engine has them now: name → content.
    std::map<std::string, std::string> stored_files() {
        std::map<std::string, std::string> out;
        std::string fetched;
        EXPECT_EQ(DataMan::get_pack(fetched), 0);
        Secret key;
        EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
        static int n = 0;
        std::string dir = path("fetched" + std::to_string(++n));
        PackFile pack;
        EXPECT_EQ(pack.extract(fetched, dir, key.str(), nullptr, nullptr), 0);
        fs::remove(fetched);
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
        return out;
    }

    std::vector<std::string> member_names() {
        std::vector<DataMan::PackMember> members;
        EXPECT_EQ(DataMan::get_cur_pack_members(members), 0);
        std::vector<std::string> out;
        for (const auto& m : members) out.push_back(m.name);
        std::sort(out.begin(), out.end());
        return out;
    }

    int replaces() {
        int n = 0;
        for (const auto& e : recorder->exchanges()) n += e.command == "replace_pack";
        return n;
    }

    QStringList tree_texts(QTreeWidgetItem* item, const QString& indent = {}) {
        QStringList out{indent + item->text(0)};
        for (int i = 0; i < item->childCount(); ++i) out += tree_texts(item->child(i), indent + "  ");
        return out;
    }

    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < dialog_->list()->topLevelItemCount(); ++i)
            out << dialog_->list()->topLevelItem(i)->text(0);
        return out;
    }

    std::string viewer_, looker_;
    std::unique_ptr<CFileListDlg> dialog_;
};

// Work folders of the file list left in the temporary folder or the viewers' work base.
int work_folders_left() {
    std::string temp;
    EXPECT_EQ(get_temp_dir(temp), 0);
    int n = 0;
    std::error_code ec;
    for (const std::string& folder : {temp, work_base_path()})
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().find("-filelist-") != std::string::npos) ++n;
    return n;
}

TEST_F(FileListTest, TheTreeHoldsEveryFolderAndTheListTheFilesOfTheSelectedOne) {
    std::string docs = make_folder("Docs");
    add_tree_pack("Mixed", docs, kFiles);
    open_frame();
    ASSERT_TRUE(frame->tree_view()->select_folder(docs));
    select_row("Mixed");
    CFileListDlg* d = open_dialog();

    EXPECT_EQ(d->windowTitle(), QStringLiteral("Pack details - 'Mixed'"));
    ASSERT_EQ(d->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(tree_texts(d->tree()->topLevelItem(0)),
              (QStringList{"alice/Docs/Mixed", "  a", "    b", "    c", "  b"}));
    EXPECT_TRUE(d->tree()->topLevelItem(0)->isExpanded());
    // The root shows the files that lie in no folder.
    EXPECT_EQ(rows(), QStringList{"top.txt"});
    EXPECT_EQ(d->status_text(),
              QStringLiteral("5 file(s) in 5 folder(s). Total size of file(s) 0.1 MB, size of pack 0.1 MB."));
    EXPECT_EQ(d->status_bar()->pane_text(0), d->status_text());

    struct Case {
        std::string folder;
        QStringList files;
    };
    for (const Case& c :
         {Case{"a", {"x.txt"}}, Case{"a/b", {"deep.txt"}}, Case{"b", {"x.txt"}}, Case{"", {"top.txt"}}}) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(d->select_folder(c.folder));
        EXPECT_EQ(d->shown_folder(), c.folder);
        EXPECT_EQ(rows(), c.files);
    }
    EXPECT_FALSE(d->select_folder("A")) << "folders are found by their exact name";
    EXPECT_FALSE(d->select_folder("a/"));

    // A row: its date and its size in the user's format, right-aligned.
    ASSERT_TRUE(d->select_folder("a"));
    QTreeWidgetItem* row = d->list()->topLevelItem(0);
    EXPECT_EQ(row->text(2), QStringLiteral("7"));
    EXPECT_FALSE(row->text(1).isEmpty());
    EXPECT_EQ(row->textAlignment(2) & Qt::AlignRight, Qt::AlignRight);

    // View only with a row selected; every control has its name for assistive tools.
    QAction* view = d->menu_bar()->action(CFileListDlg::VIEW_ID);
    EXPECT_FALSE(view->isEnabled());
    d->list()->setCurrentItem(row);
    row->setSelected(true);
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(d->tree()->accessibleName(), QStringLiteral("Folders of the pack"));
    EXPECT_EQ(d->list()->accessibleName(), QStringLiteral("Files of the folder"));
    EXPECT_EQ(d->list()->headerItem()->text(1), QStringLiteral("Date"));
    EXPECT_TRUE(seams.messages.calls.empty());
    EXPECT_EQ(work_folders_left(), 0) << "nothing extracted before a view";
}

TEST_F(FileListTest, TheCallerNamesAFolderAndAFileToSelect) {
    add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed");
    struct Case {
        QString folder, file;
        std::string shown;
        QString selected;
        std::vector<int> messages;  // text ids shown
    };
    const Case cases[] = {
        {"a/b", "deep.txt", "a/b", "deep.txt", {}},
        {"", "top.txt", "", "top.txt", {}},
        {"b", "", "b", "", {}},
        {"nowhere", "", "", "", {ERR_DIR_NOT_EXIST}},
        // A file of that name elsewhere is another file: it is not selected in its place.
        {"nowhere", "top.txt", "", "", {ERR_DIR_NOT_EXIST}},
        {"a", "missing.txt", "a", "", {ERR_FILE_NOT_EXIST}},
        {"a", "X.TXT", "a", "", {ERR_FILE_NOT_EXIST}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " " + c.file.toStdString());
        seams.messages.calls.clear();
        CFileListDlg* d = open_dialog(c.folder, c.file);
        EXPECT_EQ(d->shown_folder(), c.shown);
        QList<QTreeWidgetItem*> selected = d->list()->selectedItems();
        EXPECT_EQ(selected.isEmpty() ? QString() : selected.first()->text(0), c.selected);
        std::vector<int> shown;
        for (const auto& m : seams.messages.calls) shown.push_back(m.text_id);
        EXPECT_EQ(shown, c.messages);
        if (!c.messages.empty()) {
            EXPECT_EQ(seams.messages.calls[0].args.value(0), c.folder == "nowhere" ? c.folder : c.file);
        }
        dialog_.reset();
    }
}

TEST_F(FileListTest, AnEditedFileReplacesThePackWithItsFoldersKept) {
    add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed");
    const std::vector<std::string> names_before = member_names();
    recorder->clear();
    // Pack open on a pack of several files opens the list; the file is viewed and edited,
    // and the pack is replaced as the dialog closes.
    uitest::with_modal([&] { ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN)); },
                       [&](QWidget* modal) {
                           auto* d = dynamic_cast<CFileListDlg*>(modal);
                           ASSERT_NE(d, nullptr);
                           ASSERT_TRUE(d->select_folder("a"));
                           d->view_file(d->row_of("x.txt"));
                           EXPECT_TRUE(d->extracted());
                           EXPECT_EQ(replaces(), 0) << "nothing is sent before the dialog closes";
                           d->menu_bar()->action(CFileListDlg::CLOSE_ID)->trigger();
                       });
    EXPECT_EQ(replaces(), 1);
    select_row("Mixed");
    EXPECT_EQ(member_names(), names_before);
    std::map<std::string, std::string> expected = kFiles;
    expected["a/x.txt"] = "first x edited";
    EXPECT_EQ(stored_files(), expected);
    EXPECT_EQ(work_folders_left(), 0);
    EXPECT_TRUE(seams.messages.calls.empty());
}

TEST_F(FileListTest, AnUnchangedViewSendsNothing) {
    add_tree_pack("Mixed", "", kFiles);
    seams.associations.commands[".txt"] = looker_ + " %s";
    open_on("Mixed");
    recorder->clear();
    open_dialog();
    view("b", "x.txt");
    view("", "top.txt");
    EXPECT_TRUE(dialog_->extracted());
    std::string work = dialog_->work_folder();
    EXPECT_TRUE(fs::is_directory(work));
    // The dialog's own folder, private: "<pack id>-filelist-<n>" in the viewers' work base.
    const std::string id = dm_text(&DataMan::get_cur_pack_id);
    EXPECT_EQ(fs::path(work).filename().string().rfind(id + "-filelist-", 0), 0u) << work;
    EXPECT_EQ(fs::path(work).parent_path().string(), work_base_path());
    struct stat st;
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    dialog_->accept();
    EXPECT_EQ(replaces(), 0);
    int fetches = 0;
    for (const auto& e : recorder->exchanges()) fetches += e.command == "get_pack";
    EXPECT_EQ(fetches, 1) << "extracted once, at the first view";
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(FileListTest, EveryExtractedFileIsLookedAtWhenTheDialogCloses) {
    // A viewer that hands the file to a program already running returns before the edit;
    // an edit of a file that was never viewed counts as well.
    add_tree_pack("Mixed", "", kFiles);
    seams.associations.commands[".txt"] = looker_ + " %s";
    open_on("Mixed");
    open_dialog();
    view("a", "x.txt");
    const std::string work = dialog_->work_folder();
    write_file(work + "/a/x.txt", "changed later");
    write_file(work + "/b/x.txt", "never viewed, changed");
    dialog_->reject();
    EXPECT_EQ(replaces(), 1);
    select_row("Mixed");
    std::map<std::string, std::string> expected = kFiles;
    expected["a/x.txt"] = "changed later";
    expected["b/x.txt"] = "never viewed, changed";
    EXPECT_EQ(stored_files(), expected);
}

// Without the record of what was extracted, an edit made after the program ended could not
// be recovered: no viewer starts, and the user hears which folder and why.
TEST_F(FileListTest, NoViewerStartsWhenTheExtractionRecordCannotBeWritten) {
    add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed", false);
    open_dialog();
    const std::string next =
        uitest::next_viewer_work_folder(dm_text(&DataMan::get_cur_pack_id), CFileListDlg::WORK_USE);
    fs::create_directories(next + ".extracted");  // in the record's way
    seams.messages.calls.clear();
    view("b", "x.txt");
    EXPECT_TRUE(seams.processes.calls.empty());
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_EXTRACTED_RECORD_FAILED);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(), next);
    EXPECT_FALSE(seams.messages.calls[0].args.value(1).isEmpty());
    EXPECT_FALSE(dialog_->extracted());
    EXPECT_FALSE(fs::exists(next)) << "the files extracted for nothing go";

    // With the way clear the next view starts the viewer.
    fs::remove_all(next + ".extracted");
    view("b", "x.txt");
    EXPECT_EQ(seams.processes.calls.size(), 1u);
    dialog_->reject();
    EXPECT_EQ(replaces(), 0);
}

TEST_F(FileListTest, ADoubleClickOnARowViewsItsFile) {
    add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed", false);
    open_dialog();
    ASSERT_TRUE(dialog_->select_folder("b"));
    CSelKeepListCtrl* list = dialog_->list();
    QRect row = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QApplication::processEvents();
    ASSERT_EQ(seams.processes.calls.size(), 1u);
    EXPECT_EQ(seams.processes.calls[0].file, dialog_->work_folder() + "/b/x.txt");
    EXPECT_TRUE(seams.processes.calls[0].wait);
}

TEST_F(FileListTest, ANewLanguageTranslatesTheOpenDialog) {
    add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed", false);
    CFileListDlg* d = open_dialog();
    tr_set_language(LANG_HUNGARIAN);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(d, &change);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("A csomag részletei - 'Mixed'"));
    EXPECT_EQ(d->menu_bar()->action(CFileListDlg::VIEW_ID)->text(), QStringLiteral("Fájl &megtekintése"));
    EXPECT_EQ(d->list()->headerItem()->text(0), QStringLiteral("Név"));
    EXPECT_EQ(d->tree()->accessibleName(), QStringLiteral("A csomag mappái"));
    EXPECT_EQ(d->status_bar()->pane_text(0), d->status_text());
    EXPECT_TRUE(d->status_text().startsWith(QStringLiteral("5 fájl 5 mappában.")));
}

TEST_F(FileListTest, WithoutAProgramForTheTypeTheChooserAsksAndCancelViewsNothing) {
    add_tree_pack("Mixed", "", {{"a/notes.xyz", "n"}, {"b/x.txt", "x"}});
    open_on("Mixed", false);
    open_dialog();
    ASSERT_TRUE(dialog_->select_folder("a"));
    recorder->clear();
    uitest::with_modal([&] { dialog_->view_file(dialog_->row_of("notes.xyz")); },
                       [](QWidget* modal) {
                           EXPECT_EQ(modal->objectName(), QStringLiteral("27701"));
                           static_cast<QDialog*>(modal)->reject();
                       });
    ASSERT_FALSE(seams.associations.asked.empty());
    EXPECT_EQ(seams.associations.asked.front(), ".xyz");
    EXPECT_TRUE(seams.processes.calls.empty());
    // A program that cannot be started is said so; nothing changed, nothing is sent.
    seams.processes.exit_code = -1;
    view("b", "x.txt");
    ASSERT_EQ(seams.processes.calls.size(), 1u);
    EXPECT_EQ(seams.processes.calls[0].command, viewer_ + " %s");
    EXPECT_EQ(seams.processes.calls[0].file, dialog_->work_folder() + "/b/x.txt");
    EXPECT_EQ(seams.messages.calls.back().text_id, ERR_FAILED);
    dialog_->accept();
    EXPECT_EQ(replaces(), 0);
    EXPECT_EQ(work_folders_left(), 0);
}

TEST_F(FileListTest, ProgramsScriptsAndPackagesAreOfferedOnlyThroughTheWarningChooser) {
    // Every type has a registered handler that leaves a mark when it runs.
    const testsupport::FakeDesktop desktop(path("xdg"));
    const std::vector<std::string> programs = {
        "a.jar", "a.jnlp", "a.pyz", "a.appimage", "a.exe", "a.msi", "a.deb",     "a.rpm",         "a.desktop",
        "a.sh",  "a.py",   "a.pl",  "a.rb",       "a.bat", "a.ps1", "UPPER.JAR", "report.pdf.jar"};
    // Names that tell no type: the chooser warns of them too.
    const std::vector<std::string> untyped = {"install", "payload."};
    std::map<std::string, std::string> files{{"docs/letter.txt", "letter"}, {"docs/scan.pdf", "scan"}};
    for (const std::string& name : programs) files["bin/" + name] = "payload";
    for (const std::string& name : untyped) files["bin/" + name] = "#!/bin/sh\n";
    add_tree_pack("Tools", "", files);
    UiSeams s = seams.bundle();
    s.processes = default_seams().processes;
    s.associations = default_seams().associations;
    open_frame(s);
    select_row("Tools");
    open_dialog();
    ASSERT_TRUE(dialog_->select_folder("bin"));
    for (const auto& [names, warning_id] :
         {std::pair{programs, TEXT_RUNS_CODE_WARNING}, std::pair{untyped, TEXT_UNTYPED_FILE_WARNING}}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const int row = dialog_->row_of(QString::fromStdString(name));
            ASSERT_GE(row, 0);
            uitest::with_modal([&] { dialog_->view_file(row); },
                               [&](QWidget* modal) {
                                   EXPECT_EQ(modal->objectName(), QStringLiteral("27701"));
                                   auto* warning = modal->findChild<QLabel*>(QString::number(warning_id));
                                   ASSERT_NE(warning, nullptr) << "the chooser warns";
                                   EXPECT_TRUE(warning->text().contains(QString::fromStdString(name)));
                                   static_cast<QDialog*>(modal)->reject();
                               });
        }
    }
    EXPECT_FALSE(path_exists(desktop.marker()));
    view("docs", "letter.txt");
    view("docs", "scan.pdf");
    EXPECT_EQ(read_file(desktop.marker()),
              dialog_->work_folder() + "/docs/letter.txt\n" + dialog_->work_folder() + "/docs/scan.pdf\n");
    dialog_->accept();
}

TEST_F(FileListTest, AFileTheViewerDeletedIsNeverDroppedFromThePack) {
    // The dialog deletes no member: a file gone from the work folder when it closes keeps
    // the pack as it was, and the edits are saved where the message says.
    add_tree_pack("Mixed", "", kFiles);
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    open_on("Mixed");
    open_dialog();
    view("a", "x.txt");
    const std::string work = dialog_->work_folder();
    fs::remove(work + "/b/x.txt");
    recorder->clear();
    seams.messages.calls.clear();
    dialog_->accept();
    EXPECT_EQ(replaces(), 0);
    ASSERT_EQ(seams.messages.calls.size(), 2u);
    EXPECT_EQ(seams.messages.calls[0].text_id, ERR_FILE_NOT_EXIST);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(), "b/x.txt");
    EXPECT_EQ(seams.messages.calls[1].text_id, TEXT_RECOVERED_FILES_IN);
    const std::string saved = seams.messages.calls[1].args.value(0).toStdString();
    EXPECT_EQ(saved, data + "/Quillmark/Cofferette/Recovered/Mixed");
    EXPECT_EQ(read_file(saved + "/a/x.txt"), "first x edited");
    select_row("Mixed");
    EXPECT_EQ(stored_files(), kFiles);
    EXPECT_EQ(work_folders_left(), 0);
}

// Message boxes that let the user finish with a viewer's file when asked to.
class FinishingMessages final : public MessageBoxes {
public:
    explicit FinishingMessages(MessageBoxes& answers) : answers_(answers) {}
    int show(QWidget* parent, int text_id, const QStringList& args, unsigned flags) override {
        if (text_id == TEXT_VIEWER_RETURNED && finish) finish();
        return answers_.show(parent, text_id, args, flags);
    }
    std::function<void()> finish;

private:
    MessageBoxes& answers_;
};

// Many viewers hand the file to a program already running and return at once. Before the
// dialog compares and removes the work folder, the user is asked to finish there, so an edit
// saved after the viewer returned is stored, not removed with the folder.
TEST_F(FileListTest, AViewerThatReturnedAtOnceIsWaitedForBeforeTheDialogCloses) {
    add_tree_pack("Mixed", "", kFiles);
    seams.clock.step = 0;
    FinishingMessages messages(seams.messages);
    UiSeams s = seams.bundle();
    s.messages = &messages;
    open_frame(s);
    select_row("Mixed");
    open_dialog();
    view("a", "x.txt");
    view("b", "x.txt");
    ASSERT_EQ(seams.processes.calls.size(), 2u);
    const std::string work = dialog_->work_folder();
    messages.finish = [&] { write_file(work + "/a/x.txt", "first x, saved later"); };
    seams.messages.calls.clear();
    dialog_->accept();
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_VIEWER_RETURNED);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(), work + "/a/x.txt, " + work + "/b/x.txt");
    select_row("Mixed");
    std::map<std::string, std::string> expected = kFiles;
    expected["a/x.txt"] = "first x, saved later";
    EXPECT_EQ(stored_files(), expected);
    EXPECT_EQ(work_folders_left(), 0);
}

// A viewer that waits until the user is done: meanwhile the window system asks the dialog
// to close (its title bar's button still works while the window is disabled for the
// viewer), and then the user saves.
class CloseWhileViewingRunner final : public ProcessRunner {
public:
    int run(const std::string&, const std::string& file, bool) override {
        // As a waiting run does, the main window and with it the dialog are disabled.
        window->setEnabled(false);
        QCloseEvent close;
        QApplication::sendEvent(dialog, &close);
        QApplication::processEvents();
        window->setEnabled(true);
        folder_there = fs::is_directory(fs::path(file).parent_path());
        if (folder_there) write_file(file, "saved after the close was asked");
        return 0;
    }
    QWidget* window = nullptr;
    QWidget* dialog = nullptr;
    bool folder_there = false;
};

// The dialog does not close while a viewer has a file: closing compares and removes the work
// folder, and the edit the viewer saves afterwards would have nowhere to go.
TEST_F(FileListTest, TheDialogStaysWhileAViewerHasAFile) {
    add_tree_pack("Mixed", "", kFiles);
    CloseWhileViewingRunner runner;
    UiSeams s = seams.bundle();
    s.processes = &runner;
    open_frame(s);
    select_row("Mixed");
    runner.window = frame.get();
    runner.dialog = open_dialog();
    view("a", "x.txt");
    EXPECT_TRUE(runner.folder_there) << "the work folder went while the viewer had its file";
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->extracted());
    dialog_->close();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(replaces(), 1);
    select_row("Mixed");
    std::map<std::string, std::string> expected = kFiles;
    expected["a/x.txt"] = "saved after the close was asked";
    EXPECT_EQ(stored_files(), expected);
    EXPECT_EQ(work_folders_left(), 0);
}

// A folder in the work folder that cannot be listed when the dialog closes hides what was
// done in it: nothing is stored, and the work folder stays with the edits where the message
// says, its record beside it for the next start.
TEST_F(FileListTest, AWorkFolderThatCannotBeListedWholeStaysWithTheEdits) {
    add_tree_pack("Mixed", "", kFiles);
    setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    open_on("Mixed");
    open_dialog();
    view("a", "x.txt");
    const std::string work = dialog_->work_folder();
    recorder->clear();
    seams.messages.calls.clear();
    {
        const testsupport::UnreadableFolder closed(work + "/b");
        ASSERT_TRUE(closed.ok());
        dialog_->accept();
    }
    EXPECT_EQ(replaces(), 0);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_RECOVERED_FILES_IN);
    EXPECT_EQ(seams.messages.calls[0].args.value(0).toStdString(), work);
    EXPECT_EQ(read_file(work + "/a/x.txt"), "first x edited");
    EXPECT_EQ(read_file(work + "/b/x.txt"), "second x");
    EXPECT_TRUE(fs::exists(work + EXTRACTED_SUFFIX));
    select_row("Mixed");
    EXPECT_EQ(stored_files(), kFiles);
    fs::remove_all(work);
    fs::remove(work + EXTRACTED_SUFFIX);
}

// What a viewer left in the work folder goes into the pack under the rule every front end
// applies: a name the pack would give back as other folders, or a link met in a folder,
// stops the replace, is named, and the edits are saved instead.
TEST_F(FileListTest, TheRepackAppliesTheOneRuleForNamesAndLinks) {
    add_tree_pack("Mixed", "", kFiles);
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    write_file(path("secret"), "not for the pack");
    open_on("Mixed");
    open_dialog();
    view("a", "x.txt");
    const std::string work = dialog_->work_folder();
    write_file(work + "/back\\slash.txt", "saved by the viewer");
    fs::create_symlink(path("secret"), work + "/b/to-secret");
    recorder->clear();
    seams.messages.calls.clear();
    dialog_->accept();
    EXPECT_EQ(replaces(), 0);
    ASSERT_EQ(seams.messages.calls.size(), 2u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_PACK_LEFT_OUT);
    EXPECT_EQ(
        seams.messages.calls[0].args.value(0).split(QLatin1Char('\n')),
        (QStringList{
            QString::fromStdString(work + "/b/to-secret: " + std::string(tr(TEXT_LEFT_OUT_LINK))),
            QString::fromStdString(work + "/back\\slash.txt: " + std::string(tr(TEXT_NAME_BACKSLASH)))}));
    EXPECT_EQ(seams.messages.calls[1].text_id, TEXT_RECOVERED_FILES_IN);
    const std::string saved = seams.messages.calls[1].args.value(0).toStdString();
    EXPECT_EQ(read_file(saved + "/a/x.txt"), "first x edited");
    EXPECT_EQ(read_file(saved + "/back\\slash.txt"), "saved by the viewer");
    select_row("Mixed");
    EXPECT_EQ(stored_files(), kFiles);
    EXPECT_EQ(work_folders_left(), 0);
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The pack's file in the container.
std::string pack_file_in(const std::string& container, const std::string& pack_id) {
    for (const auto& e : fs::recursive_directory_iterator(container))
        if (e.path().filename() == pack_file_name(pack_id)) return e.path().string();
    return {};
}

TEST_F(FileListTest, AFailedReplaceKeepsTheEditsOnDiskAndSaysWhere) {
    std::string id = add_tree_pack("Mixed", "", kFiles);
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    open_on("Mixed");
    open_dialog();
    view("a", "x.txt");
    view("b", "x.txt");
    // The container cannot take the new pack: its file being written is in the way.
    std::string stored = pack_file_in(container(0), id);
    ASSERT_FALSE(stored.empty());
    fs::create_directories(stored + "-$/blocked");
    seams.messages.calls.clear();
    dialog_->accept();
    ASSERT_FALSE(seams.messages.calls.empty());
    const uitest::MessageCall said = seams.messages.calls.back();
    EXPECT_EQ(said.text_id, TEXT_RECOVERED_FILES_IN);
    ASSERT_EQ(seams.pickers.folder_calls.size(), 1u);
    EXPECT_EQ(seams.pickers.folder_calls[0].instruction, qtr(TEXT_RECOVERY_FOLDER_FILES));
    const std::string saved = said.args.value(0).toStdString();
    EXPECT_EQ(saved, data + "/Quillmark/Cofferette/Recovered/Mixed");
    // Both edits, each in its own folder; the unchanged files are not copied.
    EXPECT_EQ(read_file(saved + "/a/x.txt"), "first x edited");
    EXPECT_EQ(read_file(saved + "/b/x.txt"), "second x edited");
    EXPECT_FALSE(fs::exists(saved + "/top.txt"));
    // Decrypted edits are for their owner only, however open the umask leaves new files.
    for (const std::string& made : {data + "/Quillmark/Cofferette/Recovered", saved, saved + "/a"})
        EXPECT_EQ(mode_of(made), 0700u) << made;
    for (const std::string& made : {saved + "/a/x.txt", saved + "/b/x.txt"})
        EXPECT_EQ(mode_of(made), 0600u) << made;
    fs::remove_all(temp_store_file_name(stored));
    select_row("Mixed");
    EXPECT_EQ(stored_files(), kFiles) << "the pack in the coffer is as it was";

    // The program ends and empties its temporary folder: the edits stay.
    dialog_.reset();
    close_frame();
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    fs::remove_all(temp);
    EXPECT_EQ(read_file(saved + "/a/x.txt"), "first x edited");
    EXPECT_EQ(read_file(saved + "/b/x.txt"), "second x edited");
}

TEST_F(FileListTest, AFailedReplaceSavesIntoTheChosenFolderNeverOverAnything) {
    std::string id = add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed");
    open_dialog();
    view("a", "x.txt");
    std::string stored = pack_file_in(container(0), id);
    fs::create_directories(stored + "-$/blocked");
    const std::string chosen = path("chosen");
    fs::create_directories(chosen + "/Mixed");
    write_file(chosen + "/Mixed/keep.txt", "the user's");
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(chosen)});
    dialog_->accept();
    EXPECT_EQ(seams.messages.calls.back().text_id, TEXT_RECOVERED_FILES_IN);
    EXPECT_EQ(seams.messages.calls.back().args.value(0).toStdString(), chosen + "/Mixed (1)");
    EXPECT_EQ(read_file(chosen + "/Mixed (1)/a/x.txt"), "first x edited");
    EXPECT_EQ(mode_of(chosen + "/Mixed (1)/a/x.txt"), 0600u);
    EXPECT_EQ(read_file(chosen + "/Mixed/keep.txt"), "the user's");
    EXPECT_FALSE(fs::exists(chosen + "/Mixed/a"));
    EXPECT_EQ(work_folders_left(), 0);
    fs::remove_all(temp_store_file_name(stored));
}

TEST_F(FileListTest, ATitleThatCannotNameAFolderSavesUnderThePackId) {
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    for (const std::string& title : {std::string(250, 't'), std::string("..")}) {
        SCOPED_TRACE(title);
        std::string id = add_tree_pack(title, "", {{"a/x.txt", "x"}});
        open_on(QString::fromStdString(title));
        open_dialog();
        view("a", "x.txt");
        std::string stored = pack_file_in(container(0), id);
        fs::create_directories(stored + "-$/blocked");
        dialog_->accept();
        EXPECT_EQ(seams.messages.calls.back().args.value(0).toStdString(),
                  data + "/Quillmark/Cofferette/Recovered/" + id);
        EXPECT_EQ(read_file(data + "/Quillmark/Cofferette/Recovered/" + id + "/a/x.txt"), "x edited");
        fs::remove_all(temp_store_file_name(stored));
        dialog_.reset();
        close_frame();
    }
}

TEST_F(FileListTest, AMemberNameThatLeavesTheWorkFolderIsNeverExtractedOrRun) {
    std::string id = add_tree_pack("Evil", "", {{"a/x.txt", "x"}});
    // A catalog whose description names a file outside the folder it is extracted into.
    xml& doc = DataMan::doc();
    xml::node* catalog = xml_nodes::at(doc, "DataMan/cur_coffer/coffer_catalog");
    xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", id);
    ASSERT_NE(pack, nullptr);
    (void)DataMan::pack_info(pack);
    xml::node* file = xml_nodes::child(xml_nodes::child(pack, "pack_info"), "file");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(xml_nodes::set_child_text(doc, file, "name", "../escaped.txt"), 0);
    open_on("Evil", false);
    open_dialog();
    ASSERT_TRUE(dialog_->select_folder(".."));
    ASSERT_EQ(rows(), QStringList{"escaped.txt"});
    recorder->clear();
    dialog_->view_file(0);
    ASSERT_FALSE(seams.messages.calls.empty());
    EXPECT_EQ(seams.messages.calls.back().text_id, TEXT_MEMBER_REFUSED);
    EXPECT_EQ(seams.messages.calls.back().args,
              (QStringList{QStringLiteral("../escaped.txt"), qtr(TEXT_NAME_LEAVES_FOLDER)}));
    EXPECT_TRUE(seams.processes.calls.empty());
    EXPECT_FALSE(dialog_->extracted());
    EXPECT_TRUE(recorder->exchanges().empty()) << "nothing fetched";
}

TEST_F(FileListTest, CraftedMemberNamesAreRefusedBeforeAnythingIsFetchedOrRun) {
    int n = 0;
    for (const std::string name : {"/tmp/abs.txt", "..\\up.txt", "a\\..\\..\\up.txt", "a/../../up.txt"}) {
        SCOPED_TRACE(name);
        const std::string title = "Crafted " + std::to_string(++n);
        std::string id = add_tree_pack(title, "", {{"a/x.txt", "x"}});
        xml& doc = DataMan::doc();
        xml::node* catalog = xml_nodes::at(doc, "DataMan/cur_coffer/coffer_catalog");
        xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", id);
        ASSERT_NE(pack, nullptr);
        (void)DataMan::pack_info(pack);
        xml::node* file = xml_nodes::child(xml_nodes::child(pack, "pack_info"), "file");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(xml_nodes::set_child_text(doc, file, "name", name.c_str()), 0);
        open_on(QString::fromStdString(title), false);
        seams.messages.calls.clear();
        seams.processes.calls.clear();
        open_dialog();
        ASSERT_TRUE(dialog_->select_folder(DataMan::file_folder_part(name)));
        ASSERT_EQ(dialog_->list()->topLevelItemCount(), 1);
        recorder->clear();
        dialog_->view_file(0);
        ASSERT_FALSE(seams.messages.calls.empty());
        EXPECT_EQ(seams.messages.calls.back().text_id, TEXT_MEMBER_REFUSED);
        ASSERT_EQ(seams.messages.calls.back().args.size(), 2);
        EXPECT_EQ(seams.messages.calls.back().args[0], QString::fromStdString(name)) << "the member is named";
        EXPECT_FALSE(seams.messages.calls.back().args[1].isEmpty()) << "and why";
        EXPECT_TRUE(seams.processes.calls.empty());
        EXPECT_FALSE(dialog_->extracted());
        EXPECT_TRUE(recorder->exchanges().empty()) << "nothing fetched";
        dialog_.reset();
        close_frame();
    }
}

// A real pack whose own description and member carry an unsafe name beside good ones.
TEST_F(FileListTest, OneUnsafeMemberNameKeepsOnlyItselfBackAndIsNamed) {
    uitest::add_crafted_pack(
        root(), "Crafted",
        {{"good/one.txt", "one"}, {"../x", "evil"}, {"a/../../b", "evil too"}, {"two.txt", "two"}}, "");
    open_on("Crafted", false);
    open_dialog();
    const QString lines = QStringLiteral("../x: ") + qtr(TEXT_NAME_LEAVES_FOLDER) +
                          QStringLiteral("\na/../../b: ") + qtr(TEXT_NAME_LEAVES_FOLDER);

    // Export: the good members come out, the bad ones are named with the reason.
    fs::create_directories(path("out"));
    const std::string target = path("out/export");
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(target)});
    seams.messages.calls.clear();
    dialog_->menu_bar()->action(CFileListDlg::EXPORT_ID)->trigger();
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_MEMBERS_LEFT_OUT);
    EXPECT_EQ(seams.messages.calls[0].args, QStringList{lines});
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(path("out")))
        made.push_back(fs::relative(e.path(), path("out")).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made,
              (std::vector<std::string>{"export", "export/good", "export/good/one.txt", "export/two.txt"}));
    EXPECT_EQ(read_file(target + "/good/one.txt"), "one");
    EXPECT_EQ(read_file(target + "/two.txt"), "two");
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_FALSE(fs::exists(path("b")));

    // View: a good member is viewed; the bad one is refused by name, nothing run for it.
    seams.messages.calls.clear();
    view("", "two.txt");
    ASSERT_EQ(seams.processes.calls.size(), 1u);
    EXPECT_EQ(seams.processes.calls[0].file, dialog_->work_folder() + "/two.txt");
    ASSERT_FALSE(seams.messages.calls.empty());
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_MEMBERS_LEFT_OUT);
    seams.messages.calls.clear();
    view("a/../..", "b");
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_MEMBER_REFUSED);
    EXPECT_EQ(seams.messages.calls[0].args, (QStringList{"a/../../b", qtr(TEXT_NAME_LEAVES_FOLDER)}));
    EXPECT_EQ(seams.processes.calls.size(), 1u);
    dialog_->accept();
    EXPECT_EQ(replaces(), 0);
}

// Names that lie: a right-to-left override makes "evil<U+202E>txt.sh" read "evilhs.txt".
TEST_F(FileListTest, NamesThatLieAreShownWithTheirHiddenCharactersVisible) {
    const std::string folder = make_folder("dir\u200Bname");
    add_pack("evil\u202Etxt.sh", folder, "x");
    add_tree_pack("bidi\u2067pack", folder, {{"sub\u200E/evil\u202Etxt.sh", "x"}, {"top.txt", "t"}});
    open_frame();
    QStringList tree_texts_now;
    for (QTreeWidgetItemIterator it(frame->tree_view()->tree()); *it; ++it) tree_texts_now << (*it)->text(0);
    EXPECT_TRUE(tree_texts_now.contains(QStringLiteral("dir<U+200B>name")))
        << tree_texts_now.join('|').toStdString();
    ASSERT_TRUE(frame->tree_view()->select_folder(folder));
    EXPECT_EQ(list_titles(), (QStringList{"bidi<U+2067>pack", "evil<U+202E>txt.sh"}));

    // A rename left as it was keeps the stored title: the editor starts from the shown one.
    select_row("evil<U+202E>txt.sh");
    recorder->clear();
    frame->list_view()->begin_rename();
    auto* editor = frame->list_view()->list()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("evil<U+202E>txt.sh"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    for (const auto& e : recorder->exchanges()) EXPECT_NE(e.command, "rename_pack");
    EXPECT_EQ(dm_text(&DataMan::get_cur_pack_title), "evil\u202Etxt.sh");

    select_row("bidi<U+2067>pack");
    open_dialog();
    EXPECT_TRUE(dialog_->windowTitle().endsWith(QStringLiteral(" - 'bidi<U+2067>pack'")))
        << dialog_->windowTitle().toStdString();
    EXPECT_TRUE(tree_texts(dialog_->tree()->topLevelItem(0)).contains(QStringLiteral("  sub<U+200E>")));
    ASSERT_TRUE(dialog_->select_folder("sub\u200E"));
    EXPECT_EQ(rows(), QStringList{"evil<U+202E>txt.sh"});
    EXPECT_EQ(dialog_->row_of(QStringLiteral("evil\u202Etxt.sh")), 0)
        << "rows are found by their stored name";
}

TEST_F(FileListTest, ExportPutsThePackWithItsFoldersIntoTheChosenFolder) {
    add_tree_pack("Mixed", "", kFiles);
    open_on("Mixed");
    open_dialog();
    const std::string target = path("out/new");
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(target)});
    dialog_->menu_bar()->action(CFileListDlg::EXPORT_ID)->trigger();
    ASSERT_EQ(seams.pickers.folder_calls.size(), 1u);
    EXPECT_EQ(seams.pickers.folder_calls[0].instruction,
              QStringLiteral("Select a folder to unpack the files to."));
    for (const auto& [name, content] : kFiles) EXPECT_EQ(read_file(target + "/" + name), content) << name;
    EXPECT_FALSE(dialog_->extracted()) << "an export is no view";
    EXPECT_TRUE(dialog_->isEnabled());
}

TEST_F(FileListTest, PicturesInEnglishAndHungarian) {
    std::map<std::string, std::string> files = kFiles;
    files["a/Számlák 2026.pdf"] = std::string(150000, 'x');
    files["a/very long file name of a scanned contract, signed copy.pdf"] = "y";
    const std::string docs = make_folder("Docs");
    add_tree_pack("Household papers", docs, files);
    for (unsigned language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        open_frame();
        tr_set_language(language);
        ASSERT_TRUE(frame->tree_view()->select_folder(docs));
        select_row("Household papers");
        CFileListDlg* d = open_dialog(QStringLiteral("a"), QStringLiteral("x.txt"));
        d->list()->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(d->size(), QSize(600, 375));
        uitest::grab_to_png(d, language == LANG_ENGLISH ? "file_list_en" : "file_list_hu");
        if (language == LANG_HUNGARIAN) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("A csomag részletei - 'Household papers'"));
            EXPECT_TRUE(d->status_text().startsWith(QStringLiteral("7 fájl 5 mappában.")));
        }
        dialog_.reset();
        close_frame();
    }
}

}  // namespace
