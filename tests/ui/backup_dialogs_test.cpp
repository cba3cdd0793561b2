// The backup dialogs against a real store with the engine in-process: definitions made and
// changed through the dialogs, backups and restores started from the list, what is sent
// (and what is not), and pictures of every dialog filled with real data.
#include "client/backup_definitions.h"
#include "client/backup_folder_map.h"
#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "client/catalog_views.h"
#include "client/client_host.h"
#include "client/request.h"
#include "core/error_codes.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/xml_nodes.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_paths.h"
#include "tests/ui/main_frame_fixture.h"
#include "ui/dialogs/CBackupDlg.h"
#include "ui/dialogs/CBackupFilterMaskDlg.h"
#include "ui/dialogs/CBackupListDlg.h"
#include "ui/dialogs/CBackupPartPropDlg.h"
#include "ui/dialogs/CCofferTreeDlg.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using testsupport::run_command;

// What a run's cancel check saw of the list dialog: the dialog off, while a window opened
// from it (as the progress window is) still takes input, so a long run can be cancelled.
CBackupListDlg* g_running_list = nullptr;
int g_checks = 0;
bool g_list_control_enabled = true;
bool g_child_window_enabled = false;
bool cancel_at_once() {
    return true;
}

bool check_while_running() {
    if (g_running_list) {
        ++g_checks;
        g_list_control_enabled = g_running_list->isEnabled() && g_running_list->running();
        QDialog probe(g_running_list);
        g_child_window_enabled = probe.isEnabled();
    }
    return false;
}
using uitest::control;
using uitest::with_modal;

// A new line of a definition with only its folder set.
BackupDefinitionLine line_of(const std::string& dirname) {
    BackupDefinitionLine line;
    line.rules.dirname = dirname;
    return line;
}

class BackupDialogsTest : public uitest::MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        if (HasFatalFailure()) return;
        seams.clock.time = time_parse("2026-12-13T12:00:00Z");
        recorder->clear();
    }
    void TearDown() override {
        tr_set_language(LANG_ENGLISH);
        MainFrameTest::TearDown();
    }

    // A file of the local tree with the last-write time (seconds since 1970).
    void put_file(const std::string& full, const std::string& bytes, long long seconds) {
        fs::create_directories(fs::path(full).parent_path());
        testsupport::write_file(full, bytes);
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, 0), 0) << full;
    }

    int sent(const char* command) {
        int count = 0;
        for (const auto& e : recorder->exchanges()) count += e.command == command;
        return count;
    }

    // The definitions as the engine keeps them.
    void stored(xml& defs) { ASSERT_EQ(DataMan::load_backup_definitions(defs), 0); }
    std::vector<std::string> stored_names() {
        xml defs;
        stored(defs);
        std::vector<std::string> names;
        for (const xml::node* b : xml_nodes::children(defs.root(), "backup"))
            names.push_back(xml_nodes::child_text(b, "name"));
        return names;
    }

    // Puts definitions (name, destination, one line with sub folders) straight into the store.
    void store_definitions(const std::vector<std::pair<std::string, std::string>>& defs,
                           const std::string& dirname) {
        xml doc;
        ASSERT_EQ(doc.create(nullptr, "backups"), 0);
        for (const auto& [name, destination] : defs) {
            xml::node* b = xml_nodes::add(doc, doc.root(), "backup");
            ASSERT_EQ(xml_nodes::set_child_text(doc, b, "name", name), 0);
            ASSERT_EQ(xml_nodes::set_child_text(doc, b, "destination_id", destination), 0);
            ASSERT_EQ(xml_nodes::set_child_text(doc, b, "compression_type", "1"), 0);
            xml::node* line = xml_nodes::add(doc, b, "line");
            ASSERT_EQ(xml_nodes::set_child_text(doc, line, "dirname", dirname), 0);
            ASSERT_EQ(xml_nodes::set_child_text(doc, line, "subdir", "yes"), 0);
            xml::node* includes = xml_nodes::child_element(doc, line, "includes");
            ASSERT_EQ(xml_nodes::set_child_text(doc, includes, "include", "*.txt"), 0);
            xml::node* excludes = xml_nodes::child_element(doc, line, "excludes");
            ASSERT_EQ(xml_nodes::set_child_text(doc, excludes, "exclude", "*.tmp"), 0);
        }
        ASSERT_EQ(DataMan::put_backup_defs(doc), 0);
        recorder->clear();
    }

    // Selects the list's row with the title.
    static void select(QTreeWidget* list, const QString& title) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == title) {
                list->setCurrentItem(list->topLevelItem(i));
                list->topLevelItem(i)->setSelected(true);
                return;
            }
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    static void click(QWidget* root, int id) {
        auto* button = control<QPushButton>(root, id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Every file below the folder with its time to the hundredth of a second, as find lists them.
    static std::string times_of(const std::string& folder) {
        return run_command("cd '" + folder +
                           "' && find . -type f -printf '%P %TY%Tm%Td%TH%TM%.2TS\\n' | sort")
            .output;
    }

    // The open name editor of a tree (closed ones linger until deleted later).
    static QLineEdit* name_editor(QTreeWidget* tree) {
        for (QLineEdit* edit : tree->findChildren<QLineEdit*>())
            if (edit->isVisible()) return edit;
        return nullptr;
    }

    std::string shown_stamp() const {
        Timestamp t = seams.clock.time;
        time_to_local(t);
        return time_format(t, "date shorttime");
    }
};

// The whole way through the dialogs: a definition of a hidden tree (its line with sub
// folders, an include and an exclude mask) made with New, a backup, changed files and a
// second backup, the folder emptied and restored; the tree comes back as it was (the
// excluded file aside), with its times, and the list shows the stamps.
TEST_F(BackupDialogsTest, DefinedThroughTheDialogsBackedUpChangedAndRestored) {
    const std::string destination = make_folder("Backups");
    const std::string source = path(".hidden-home");
    put_file(source + "/notes.txt", "first notes", 1700000000);
    put_file(source + "/.secret.txt", "dot file", 1700000100);
    put_file(source + "/.config/app/settings.txt", "key=value", 1700000200);
    put_file(source + "/docs/2024/report.txt", std::string(20000, 'r'), 1700000300);
    put_file(source + "/docs/scratch.tmp", "left out", 1700000400);
    put_file(source + "/docs/image.bin", "not a text", 1700000500);

    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    EXPECT_EQ(list.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(control<QPushButton>(&list, CBackupListDlg::BACKUP_ID)->isEnabled());

    with_modal([&] { click(&list, CBackupListDlg::NEW_ID); },
               [&](QWidget* modal) {
                   auto* dlg = dynamic_cast<CBackupDlg*>(modal);
                   ASSERT_NE(dlg, nullptr);
                   dlg->name_edit()->setText(QStringLiteral("home"));
                   dlg->folder_edit()->setText(QStringLiteral("alice/Backups"));
                   EXPECT_FALSE(control<QPushButton>(dlg, 1)->isEnabled()) << "no line yet";
                   with_modal(
                       [&] { click(dlg, CBackupDlg::LINE_NEW_ID); },
                       [&](QWidget* line_modal) {
                           auto* line = dynamic_cast<CBackupPartPropDlg*>(line_modal);
                           ASSERT_NE(line, nullptr);
                           EXPECT_FALSE(line->subdir_box()->isChecked());
                           line->folder_edit()->setText(QString::fromStdString(source));
                           line->subdir_box()->setChecked(true);
                           with_modal(
                               [&] { click(line, CBackupPartPropDlg::INCLUDE_NEW_ID); },
                               [&](QWidget* mask_modal) {
                                   auto* mask = dynamic_cast<CBackupFilterMaskDlg*>(mask_modal);
                                   ASSERT_NE(mask, nullptr);
                                   // The tree's entries, hidden ones too.
                                   EXPECT_FALSE(mask->files()
                                                    ->findItems(QStringLiteral(".config/app/settings.txt"),
                                                                Qt::MatchExactly)
                                                    .isEmpty());
                                   mask->mask_edit()->setText(QStringLiteral(" *.txt ,*.bin"));
                                   click(mask, 1);
                               });
                           with_modal([&] { click(line, CBackupPartPropDlg::EXCLUDE_NEW_ID); },
                                      [&](QWidget* mask_modal) {
                                          auto* mask = dynamic_cast<CBackupFilterMaskDlg*>(mask_modal);
                                          mask->mask_edit()->setText(QStringLiteral("*.tmp"));
                                          click(mask, 1);
                                      });
                           EXPECT_EQ(line->includes()->count(), 2);
                           click(line, 1);
                       });
                   ASSERT_EQ(dlg->lines()->topLevelItemCount(), 1);
                   EXPECT_EQ(dlg->lines()->topLevelItem(0)->text(1), QStringLiteral("*.txt;*.bin;"));
                   EXPECT_EQ(dlg->lines()->topLevelItem(0)->text(2), QStringLiteral("*.tmp;"));
                   EXPECT_FALSE(dlg->lines()->topLevelItem(0)->icon(0).isNull()) << "sub folders";
                   click(dlg, 1);
               });
    EXPECT_EQ(sent("put_backup_defs"), 1);
    ASSERT_EQ(list.list()->topLevelItemCount(), 1);
    EXPECT_EQ(list.list()->topLevelItem(0)->text(0), QStringLiteral("home"));
    {
        xml defs;
        stored(defs);
        EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/destination_id")), destination);
        EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/dirname")), source);
        EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/subdir")), "yes");
        EXPECT_FALSE(defs.has_different_marks(0));
    }

    g_running_list = &list;
    client_host().cancel_requested = &check_while_running;
    click(&list, CBackupListDlg::BACKUP_ID);
    client_host().cancel_requested = nullptr;
    g_running_list = nullptr;
    EXPECT_GT(g_checks, 0);
    EXPECT_FALSE(g_list_control_enabled);
    EXPECT_TRUE(g_child_window_enabled);
    EXPECT_TRUE(list.list()->isEnabled());
    EXPECT_EQ(list.list()->topLevelItem(0)->text(1), QString::fromStdString(shown_stamp()));
    EXPECT_EQ(list.list()->topLevelItem(0)->text(2), QString());
    EXPECT_EQ(sent("backup_file"), 5);
    EXPECT_EQ(list.bar()->value(), 0);
    EXPECT_TRUE(
        list.summary()->toPlainText().startsWith(QStringLiteral("Backup \"home\" finished: 5 file(s) sent")))
        << list.summary()->toPlainText().toStdString();

    // Changed, added and removed files; the second run sends only what changed.
    put_file(source + "/notes.txt", "second notes", 1700001000);
    put_file(source + "/docs/2024/new.txt", "new", 1700001100);
    fs::remove(source + "/docs/image.bin");
    recorder->clear();
    seams.clock.time += 3600LL * 10000000;
    click(&list, CBackupListDlg::BACKUP_ID);
    EXPECT_EQ(sent("backup_file"), 2);
    EXPECT_TRUE(list.summary()->toPlainText().startsWith(QStringLiteral(
        "Backup \"home\" finished: 2 file(s) sent (1 new, 1 changed), 1 deletion(s) in the coffer.")))
        << list.summary()->toPlainText().toStdString();
    EXPECT_EQ(list.list()->topLevelItem(0)->text(1), QString::fromStdString(shown_stamp()));

    const std::string reference = path("reference");
    ASSERT_EQ(
        run_command("cp -a '" + source + "' '" + reference + "' && rm '" + reference + "/docs/scratch.tmp'")
            .exit_code,
        0);
    for (const fs::directory_entry& e : fs::directory_iterator(source)) fs::remove_all(e.path());
    ASSERT_TRUE(fs::is_empty(source));

    click(&list, CBackupListDlg::RESTORE_ID);
    EXPECT_EQ(list.list()->topLevelItem(0)->text(2), QString::fromStdString(shown_stamp()));
    const auto diff = run_command("diff -r '" + reference + "' '" + source + "' 2>&1");
    EXPECT_EQ(diff.exit_code, 0) << diff.output;
    EXPECT_EQ(times_of(source), times_of(reference));
    EXPECT_NE(times_of(source), "");
    EXPECT_EQ(list.summary()->toPlainText(),
              QStringLiteral("Restore of \"home\" finished: 5 file(s) restored."));
    {
        xml defs;
        stored(defs);
        EXPECT_NE(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/last_backup")), "");
        EXPECT_NE(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/last_restore")), "");
    }

    // A local file changed after the backup is kept; the summary says so and names it.
    put_file(source + "/notes.txt", "edited after the backup", 1800000000);
    fs::remove(source + "/.secret.txt");
    click(&list, CBackupListDlg::RESTORE_ID);
    EXPECT_EQ(testsupport::read_file(source + "/notes.txt"), "edited after the backup");
    EXPECT_EQ(testsupport::read_file(source + "/.secret.txt"), "dot file");
    const QString summary = list.summary()->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("1 file(s) restored"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(qtr(TEXT_RESTORE_RUN_PARTIAL))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QString::fromStdString(source + "/notes.txt"))) << summary.toStdString();
}

// OK in the definition and line dialogs without any change sends nothing; a change does.
TEST_F(BackupDialogsTest, OkWithoutAChangeSendsNothing) {
    const std::string destination = make_folder("Backups");
    const std::string source = path("src");
    fs::create_directories(source);
    store_definitions({{"daily", destination}}, source);

    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    recorder->clear();
    with_modal([&] { click(&list, CBackupListDlg::EDIT_ID); },
               [&](QWidget* modal) {
                   auto* dlg = dynamic_cast<CBackupDlg*>(modal);
                   ASSERT_NE(dlg, nullptr);
                   EXPECT_EQ(dlg->folder_edit()->text(), QStringLiteral("alice/Backups"));
                   EXPECT_EQ(dlg->compression()->currentIndex(), 1);
                   with_modal(
                       [&] { click(dlg, CBackupDlg::LINE_EDIT_ID); },
                       [&](QWidget* line) {
                           EXPECT_TRUE(dynamic_cast<CBackupPartPropDlg*>(line)->subdir_box()->isChecked());
                           click(line, 1);
                       });
                   click(dlg, 1);
                   EXPECT_EQ(dlg->result(), QDialog::Rejected);
               });
    EXPECT_EQ(sent("put_backup_defs"), 0);

    // Switching the compression is a change.
    with_modal([&] { click(&list, CBackupListDlg::EDIT_ID); },
               [&](QWidget* modal) {
                   auto* dlg = dynamic_cast<CBackupDlg*>(modal);
                   dlg->compression()->setCurrentIndex(2);
                   click(dlg, 1);
               });
    EXPECT_EQ(sent("put_backup_defs"), 1);
    xml defs;
    stored(defs);
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/compression_type")), "2");
    EXPECT_FALSE(defs.has_different_marks(0));
}

// Definitions that cannot be read (a damaged file, or one that is no definitions document)
// are never replaced: the dialog says so, lists nothing and offers no New, and none of its
// changes is sent over the stored file.
TEST_F(BackupDialogsTest, UnreadableDefinitionsAreNeverOverwritten) {
    const std::string destination = make_folder("Backups");
    const std::string source = path("src");
    fs::create_directories(source);
    store_definitions({{"daily", destination}}, source);
    const std::string file =
        run_command("find '" + container(0) + "' -name '*.bkp' -type f | head -1").output;
    ASSERT_FALSE(file.empty());
    const std::string stored_file = file.substr(0, file.size() - 1);
    const std::string catalog =
        run_command("find '" + container(0) + "' -name 'store-catalog-00.dat' -type f | head -1").output;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"damaged", "not an envelope at all"},
        // A whole envelope of another document, as a file under another key reads.
        {"another document", testsupport::read_file(catalog.substr(0, catalog.size() - 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_file(stored_file, c.bytes);
        recorder->clear();
        CBackupListDlg list(nullptr, seams.bundle());
        list.show();
        EXPECT_FALSE(shown_ids().empty());
        EXPECT_EQ(list.list()->topLevelItemCount(), 0);
        EXPECT_FALSE(control<QPushButton>(&list, CBackupListDlg::NEW_ID)->isEnabled());
        EXPECT_FALSE(list.summary()->toPlainText().isEmpty());
        list.new_definition();
        list.delete_definition();
        EXPECT_EQ(sent("put_backup_defs"), 0);
        EXPECT_EQ(testsupport::read_file(stored_file), c.bytes);
    }
}

// A run that cannot start (its destination is gone) stamps nothing, sends no definitions and
// says why in the summary; the dialog is usable again afterwards.
TEST_F(BackupDialogsTest, RunsWithoutTheirDestinationStampNothing) {
    const std::string source = path("src");
    put_file(source + "/a.txt", "a", 1700000000);
    store_definitions({{"gone", "zzzzzzzz-00"}}, source);
    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    struct Case {
        int button;
        QString summary;
    } cases[] = {
        {CBackupListDlg::BACKUP_ID, QStringLiteral("Backup \"gone\" did not finish: Bad data")},
        {CBackupListDlg::RESTORE_ID, QStringLiteral("Restore of \"gone\" did not finish: Bad data")},
    };
    for (const Case& c : cases) {
        recorder->clear();
        click(&list, c.button);
        EXPECT_EQ(list.summary()->toPlainText(), c.summary);
        EXPECT_EQ(sent("put_backup_defs"), 0);
        EXPECT_FALSE(list.running());
        EXPECT_TRUE(control<QPushButton>(&list, c.button)->isEnabled());
        EXPECT_EQ(list.list()->topLevelItem(0)->text(1), QString());
        EXPECT_EQ(list.list()->topLevelItem(0)->text(2), QString());
    }
}

// The main window's Backup command (Ctrl+B) opens the list with the coffer's definitions.
TEST_F(BackupDialogsTest, TheMainWindowOpensTheListWithCtrlB) {
    store_definitions({{"daily", make_folder("Backups")}}, path("src"));
    open_frame();
    focus_tree();
    with_modal([&] { press(Qt::Key_B, Qt::ControlModifier); },
               [&](QWidget* modal) {
                   auto* list = dynamic_cast<CBackupListDlg*>(modal);
                   ASSERT_NE(list, nullptr);
                   ASSERT_EQ(list->list()->topLevelItemCount(), 1);
                   EXPECT_EQ(list->list()->topLevelItem(0)->text(0), QStringLiteral("daily"));
                   click(list, 2);
               });
    close_frame();
}

// A backup that stops after making its line folder (cancelled between files) still saves
// that folder's id, so the next run finds it, but stamps no backup time.
TEST_F(BackupDialogsTest, AStoppedBackupKeepsTheLineFolderItMade) {
    const std::string source = path("src");
    put_file(source + "/a.txt", "a", 1700000000);
    put_file(source + "/b.txt", "b", 1700000000);
    store_definitions({{"two", make_folder("Backups")}}, source);
    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    recorder->clear();
    client_host().cancel_requested = &cancel_at_once;
    click(&list, CBackupListDlg::BACKUP_ID);
    client_host().cancel_requested = nullptr;
    EXPECT_EQ(sent("backup_file"), 1);
    EXPECT_EQ(sent("put_backup_defs"), 1);
    EXPECT_TRUE(list.summary()->toPlainText().startsWith(QStringLiteral("Backup \"two\" did not finish")))
        << list.summary()->toPlainText().toStdString();
    EXPECT_EQ(list.list()->topLevelItem(0)->text(1), QString());
    xml defs;
    stored(defs);
    EXPECT_NE(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/line/folder_id")), "");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(defs, "backups/backup/last_backup")), "");
    EXPECT_FALSE(defs.has_different_marks(0));
}

// The fields of a stored definition as "path=value" lines, with the values that differ
// between two definitions of the same tree (name, destination, line folder, stamps) shown
// only as being there.
std::vector<std::string> definition_shape(const xml::node* element, const std::string& at = "") {
    static const std::set<std::string> own = {"name", "destination_id", "folder_id", "last_backup",
                                              "last_restore"};
    std::vector<std::string> out;
    for (const xml::node* child = element->first_child; child; child = child->next) {
        if (!child->name) continue;
        const std::string where = at + "/" + child->name;
        if (xml::is_text_element(child)) {
            const std::string value = xml_nodes::text_of(child);
            out.push_back(where + "=" + (own.count(child->name) && !value.empty() ? "*" : value));
        } else {
            const std::vector<std::string> below = definition_shape(child, where);
            out.insert(out.end(), below.begin(), below.end());
        }
    }
    return out;
}

// The list and `vault backup` keep one record of their runs: after a run that stopped (the
// dialog's cancelled, the tool's failed on a file it may not read) and one that went
// through, both definitions are stored alike -- the line folder kept, the stamp of the
// good run only, no marks -- and the dialog's stamp is its own clock's.
TEST_F(BackupDialogsTest, TheListAndVaultBackupStoreTheSameDefinitions) {
    const std::string source = path("src");
    put_file(source + "/a.txt", "a", 1700000000);
    put_file(source + "/b.txt", "b", 1700000000);
    put_file(source + "/locked.txt", "locked", 1700000000);
    store_definitions({{"desk", make_folder("Desk")}, {"tool", make_folder("Tool")}}, source);
    {
        CBackupListDlg list(nullptr, seams.bundle());
        list.show();
        select(list.list(), QStringLiteral("desk"));
        client_host().cancel_requested = &cancel_at_once;
        click(&list, CBackupListDlg::BACKUP_ID);
        client_host().cancel_requested = nullptr;
        ASSERT_TRUE(list.summary()->toPlainText().contains(QStringLiteral("did not finish")));
        select(list.list(), QStringLiteral("desk"));
        click(&list, CBackupListDlg::BACKUP_ID);
    }
    DataMan::logout();
    DataMan::stop_engine();

    testsupport::write_file(path("password"), std::string(testsupport::VAULT_PASSWORD) + "\n");
    fs::permissions(path("password"), fs::perms::owner_read | fs::perms::owner_write);
    const std::string backup = testsupport::tool_path() + " vault backup tool --container " + container(0) +
                               " --login " + testsupport::VAULT_LOGIN + " --password-file " +
                               path("password") + " 2>&1";
    fs::permissions(source + "/locked.txt", fs::perms::none);
    const std::string unprivileged =
        ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    const testsupport::CommandRun stopped = run_command(unprivileged + backup);
    fs::permissions(source + "/locked.txt", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(stopped.exit_code, 1) << stopped.output;
    const testsupport::CommandRun done = run_command(backup);
    EXPECT_EQ(done.exit_code, 0) << done.output;

    ASSERT_EQ(DataMan::start_engine(), 0);
    ASSERT_NO_FATAL_FAILURE(login_again());
    xml defs;
    stored(defs);
    const std::vector<xml::node*> both = xml_nodes::children(defs.root(), "backup");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(definition_shape(both[0]), definition_shape(both[1]));
    EXPECT_EQ(xml_nodes::child_text(both[0], "last_backup"), "2026-12-13T12:00:00Z");
    for (const xml::node* b : both) {
        EXPECT_NE(xml_nodes::child_text(b, "last_backup"), "");
        EXPECT_NE(xml_nodes::child_text(xml_nodes::child(b, "line"), "folder_id"), "");
    }
    EXPECT_FALSE(defs.has_different_marks(0));
}

// A line whose local folder is missing (a disk not mounted) deletes nothing in the coffer:
// the summary calls the run partial and names the folder, and the files still come back.
TEST_F(BackupDialogsTest, AMissingLocalFolderDeletesNothingAndTheSummarySaysSo) {
    const std::string source = path("src");
    put_file(source + "/a.txt", "a", 1700000000);
    put_file(source + "/sub/b.txt", "b", 1700000000);
    store_definitions({{"disk", make_folder("Backups")}}, source);
    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    click(&list, CBackupListDlg::BACKUP_ID);
    ASSERT_EQ(sent("backup_file"), 2);

    const std::string away = path("away");
    fs::rename(source, away);
    recorder->clear();
    click(&list, CBackupListDlg::BACKUP_ID);
    const QString summary = list.summary()->toPlainText();
    EXPECT_TRUE(summary.contains(qtr(TEXT_BACKUP_RUN_PARTIAL))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(qtr(TEXT_RUN_LEFT_OUT))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QString::fromStdString(source))) << summary.toStdString();
    EXPECT_EQ(sent("backup_file"), 0);

    click(&list, CBackupListDlg::RESTORE_ID);
    EXPECT_EQ(testsupport::read_file(source + "/a.txt"), "a");
    EXPECT_EQ(testsupport::read_file(source + "/sub/b.txt"), "b");
    EXPECT_EQ(run_command("diff -r '" + away + "' '" + source + "'").exit_code, 0);
}

// Definitions are found by their exact names: "a]x" beside "a" is deleted alone.
TEST_F(BackupDialogsTest, DeletingTheDefinitionNamedWithABracketRemovesExactlyIt) {
    const std::string first = make_folder("First");
    const std::string second = make_folder("Second");
    const std::string third = make_folder("Third");
    store_definitions({{"a", first}, {"a]x", second}, {"b", third}}, path("src"));
    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    select(list.list(), QStringLiteral("a]x"));
    click(&list, CBackupListDlg::DELETE_ID);
    EXPECT_EQ(sent("put_backup_defs"), 1);
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"a", "b"}));
    // The coffer keeps the folder.
    std::string title;
    EXPECT_EQ(DataMan::get_pack_title_path(second, title), 0);
    EXPECT_EQ(title, "alice/Second");
    ASSERT_EQ(list.list()->topLevelItemCount(), 2);
    EXPECT_EQ(list.list()->topLevelItem(0)->text(0), QStringLiteral("a"));
}

// The definition dialog's checks: a name taken by another definition, the root, a folder
// that another definition receives into (or one below it), and a title path that names no
// folder; the dialog stays open with the input.
TEST_F(BackupDialogsTest, DefinitionDialogRefusesTakenNamesAndFolders) {
    const std::string mine = make_folder("Mine");
    const std::string theirs = make_folder("Theirs");
    make_folder("Inside", theirs);
    store_definitions({{"mine", mine}, {"theirs", theirs}}, path("src"));
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);

    struct Case {
        const char* name;
        const char* folder;
        int message;  // 0: accepted
    } cases[] = {
        {"theirs", "alice/Mine", CBackupDlg::NAME_TAKEN_ID},
        {"mine", "alice/", CBackupDlg::FOLDER_REFUSED_ID},
        {"mine", "alice/Theirs", CBackupDlg::FOLDER_REFUSED_ID},
        {"mine", "alice/Theirs/Inside", CBackupDlg::FOLDER_REFUSED_ID},
        {"mine", "alice/mine", CBackupDlg::FOLDER_REFUSED_ID},
        {"mine", "bob/Mine", CBackupDlg::FOLDER_REFUSED_ID},
        {"renamed", "alice/Mine", 0},
    };
    for (const Case& c : cases) {
        seams.messages.calls.clear();
        CBackupDlg dlg(defs, defs.at(0), nullptr, seams.bundle());
        dlg.show();
        EXPECT_EQ(dlg.folder_map().size(), 1u) << "only Mine is offered";
        dlg.name_edit()->setText(QString::fromUtf8(c.name));
        dlg.folder_edit()->setText(QString::fromUtf8(c.folder));
        click(&dlg, 1);
        if (c.message) {
            ASSERT_EQ(seams.messages.calls.size(), 1u) << c.name << " " << c.folder;
            EXPECT_EQ(seams.messages.calls[0].text_id, c.message) << c.folder;
            EXPECT_TRUE(dlg.isVisible()) << c.folder;
        } else {
            EXPECT_TRUE(seams.messages.calls.empty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.definition().name, "renamed");
        }
    }
}

// A folder that holds another definition's destination below it is refused as well: a run
// into it would take that destination for a line folder of no line and empty it, losing the
// other definition's backup. Its sibling folders stay free, and the other backup is intact.
TEST_F(BackupDialogsTest, AFolderAboveAnotherDefinitionsDestinationIsRefused) {
    const std::string backups = make_folder("Backups");
    const std::string photos = make_folder("Photos", backups);
    const std::string spare = make_folder("Spare", backups);
    const std::string theirs_source = path("theirs");
    put_file(theirs_source + "/a.txt", "theirs", 1700000000);
    fs::create_directories(path("mine"));
    store_definitions({{"theirs", photos}}, theirs_source);
    {
        CBackupListDlg list(nullptr, seams.bundle());
        select(list.list(), QStringLiteral("theirs"));
        list.start_backup();
    }
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);
    BackupDefinition unnamed;
    unnamed.lines.push_back(line_of(path("mine")));
    int at = -1;
    ASSERT_EQ(defs.add(unnamed, at), 0);
    ASSERT_EQ(at, 1);

    struct Case {
        const char* folder;
        bool refused;
    } cases[] = {
        {"alice/Backups", true},
        {"alice/Backups/Spare", false},
    };
    for (const Case& c : cases) {
        seams.messages.calls.clear();
        CBackupDlg dlg(defs, defs.at(at), nullptr, seams.bundle());
        dlg.show();
        dlg.name_edit()->setText(QStringLiteral("mine"));
        dlg.folder_edit()->setText(QString::fromUtf8(c.folder));
        click(&dlg, 1);
        if (c.refused) {
            ASSERT_EQ(seams.messages.calls.size(), 1u) << c.folder;
            EXPECT_EQ(seams.messages.calls[0].text_id, CBackupDlg::FOLDER_REFUSED_ID);
            EXPECT_TRUE(dlg.isVisible());
        } else {
            EXPECT_TRUE(seams.messages.calls.empty()) << c.folder;
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.definition().destination_id, spare);
            ASSERT_EQ(defs.replace(at, dlg.definition()), 0);
        }
    }

    // The other backup still comes back whole after a run of this one.
    ASSERT_EQ(defs.save(), 0);
    {
        CBackupListDlg list(nullptr, seams.bundle());
        select(list.list(), QStringLiteral("mine"));
        list.start_backup();
        fs::remove(theirs_source + "/a.txt");
        select(list.list(), QStringLiteral("theirs"));
        list.start_restore();
    }
    EXPECT_EQ(testsupport::read_file(theirs_source + "/a.txt"), "theirs");
}

// The lines show sorted by folder, not in document order: Edit and Delete reach the line of
// the chosen row, through the index each row keeps.
TEST_F(BackupDialogsTest, SortedLinesReachTheirOwnLine) {
    const std::string zeta = path("zeta");
    const std::string alpha = path("alpha");
    fs::create_directories(zeta);
    fs::create_directories(alpha);
    BackupDefinitions defs;
    BackupDefinition two;
    two.name = "two lines";
    two.destination_id = make_folder("Backups");
    for (const std::string& dirname : {zeta, alpha}) two.lines.push_back(line_of(dirname));
    CBackupDlg dlg(defs, two, nullptr, seams.bundle());
    dlg.show();
    ASSERT_EQ(dlg.lines()->topLevelItemCount(), 2);
    ASSERT_EQ(dlg.lines()->topLevelItem(0)->text(0), QString::fromStdString(alpha));

    dlg.lines()->setCurrentItem(dlg.lines()->topLevelItem(0));
    with_modal([&] { click(&dlg, CBackupDlg::LINE_EDIT_ID); },
               [&](QWidget* modal) {
                   auto* line = dynamic_cast<CBackupPartPropDlg*>(modal);
                   ASSERT_NE(line, nullptr);
                   EXPECT_EQ(line->folder_edit()->text(), QString::fromStdString(alpha));
                   line->subdir_box()->setChecked(true);
                   click(line, 1);
               });
    ASSERT_EQ(dlg.lines()->currentItem()->text(0), QString::fromStdString(alpha));
    EXPECT_FALSE(dlg.lines()->currentItem()->icon(0).isNull());
    click(&dlg, CBackupDlg::LINE_DELETE_ID);
    click(&dlg, 1);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const std::vector<BackupDefinitionLine>& lines = dlg.definition().lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rules.dirname, zeta);
}

// Browse starts on the folder the text names and puts the chosen folder's title path in
// its place; the folders of other definitions are not offered.
TEST_F(BackupDialogsTest, BrowsePicksAFreeFolderByItsTitlePath) {
    const std::string mine = make_folder("Mine");
    const std::string free = make_folder("Free");
    const std::string sub = make_folder("Sub", free);
    const std::string theirs = make_folder("Theirs");
    store_definitions({{"mine", mine}, {"theirs", theirs}}, path("src"));
    BackupDefinitions defs;
    ASSERT_EQ(defs.load(), 0);
    CBackupDlg dlg(defs, defs.at(0), nullptr, seams.bundle());
    dlg.show();
    EXPECT_EQ(dlg.folder_edit()->text(), QStringLiteral("alice/Mine"));
    with_modal([&] { click(&dlg, CBackupDlg::BROWSE_ID); },
               [&](QWidget* modal) {
                   auto* tree = dynamic_cast<CCofferTreeDlg*>(modal);
                   ASSERT_NE(tree, nullptr);
                   EXPECT_EQ(tree->tree()->currentItem(), tree->item_of(mine));
                   EXPECT_EQ(tree->item_of(theirs), nullptr);
                   ASSERT_NE(tree->item_of(sub), nullptr);
                   tree->tree()->setCurrentItem(tree->item_of(sub));
                   click(tree, 1);
               });
    EXPECT_EQ(dlg.folder_edit()->text(), QStringLiteral("alice/Free/Sub"));
    click(&dlg, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.definition().destination_id, sub);
}

// Masks: one text of several, blanks around them and one twice gives each once, the last
// one added selected; the line's folder must exist.
TEST_F(BackupDialogsTest, LineDialogSplitsMasksAndChecksTheFolder) {
    const std::string source = path("src");
    fs::create_directories(source);
    CBackupPartPropDlg dlg(BackupLineRules{}, nullptr, seams.bundle());
    dlg.show();
    EXPECT_FALSE(control<QPushButton>(&dlg, 1)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(&dlg, CBackupPartPropDlg::INCLUDE_NEW_ID)->isEnabled());
    dlg.folder_edit()->setText(QString::fromStdString(source + "/missing"));
    with_modal([&] { click(&dlg, CBackupPartPropDlg::INCLUDE_NEW_ID); },
               [&](QWidget* modal) {
                   auto* mask = dynamic_cast<CBackupFilterMaskDlg*>(modal);
                   EXPECT_EQ(mask->files()->count(), 0);
                   mask->mask_edit()->setText(QStringLiteral("  *.doc , *.TXT,*.doc\t, ,*.txt "));
                   click(mask, 1);
               });
    QStringList masks;
    for (int i = 0; i < dlg.includes()->count(); ++i) masks << dlg.includes()->item(i)->text();
    EXPECT_EQ(masks, (QStringList{QStringLiteral("*.TXT"), QStringLiteral("*.doc")}));
    ASSERT_NE(dlg.includes()->currentItem(), nullptr);
    EXPECT_EQ(dlg.includes()->currentItem()->text(), QStringLiteral("*.TXT"));
    // An edited mask is the selected entry too; the mask dialog starts from the old text.
    dlg.includes()->setCurrentRow(1);
    with_modal([&] { click(&dlg, CBackupPartPropDlg::INCLUDE_EDIT_ID); },
               [&](QWidget* modal) {
                   auto* mask = dynamic_cast<CBackupFilterMaskDlg*>(modal);
                   EXPECT_EQ(mask->mask_edit()->text(), QStringLiteral("*.doc"));
                   mask->mask_edit()->setText(QStringLiteral(" *.pdf "));
                   click(mask, 1);
               });
    ASSERT_NE(dlg.includes()->currentItem(), nullptr);
    EXPECT_EQ(dlg.includes()->currentItem()->text(), QStringLiteral("*.pdf"));
    click(&dlg, CBackupPartPropDlg::INCLUDE_DELETE_ID);
    ASSERT_EQ(dlg.includes()->count(), 1);
    EXPECT_EQ(dlg.includes()->item(0)->text(), QStringLiteral("*.TXT"));

    // A missing folder, and a relative one (which no run could find again), are refused.
    for (const std::string& folder : {source + "/missing", std::string(".")}) {
        seams.messages.calls.clear();
        dlg.folder_edit()->setText(QString::fromStdString(folder));
        click(&dlg, 1);
        ASSERT_EQ(seams.messages.calls.size(), 1u) << folder;
        EXPECT_EQ(seams.messages.calls[0].text_id, ERR_DIR_NOT_EXIST);
        EXPECT_EQ(seams.messages.calls[0].args, QStringList{QString::fromStdString(folder)});
        EXPECT_TRUE(dlg.isVisible());
    }
    dlg.folder_edit()->setText(QString::fromStdString(source));
    click(&dlg, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.rules(), (BackupLineRules{source, false, {"*.TXT"}, {}}));
    // Stored as the line of a new definition: the masks first, then the folder.
    BackupDefinitions defs;
    BackupDefinition added;
    added.lines.push_back({dlg.rules(), {}, -1});
    int at = -1;
    ASSERT_EQ(defs.add(added, at), 0);
    std::string text;
    ASSERT_EQ(defs.document().to_string(0, "backups/backup", text, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(text, "<backup><line><includes><include/>*.TXT</><dirname/>" + source + "<subdir/>no</></>");
}

// The coffer tree is built in two passes: a folder moved under one that comes later in the
// catalog shows under it. The root cannot be chosen; the initial folder again is Cancel.
TEST_F(BackupDialogsTest, CofferTreeShowsFoldersInTheirPlace) {
    const std::string later = make_folder("Later");
    const std::string earlier = make_folder("Earlier");
    // Earlier comes first in the catalog but lies in Later after the move.
    const DataMan::FolderMap map{{earlier, "/" + later, "/" + later + "/" + earlier, "Earlier"},
                                 {later, "/", "/" + later, "Later"}};

    CCofferTreeDlg dlg(map, earlier, nullptr, seams.bundle());
    dlg.show();
    QTreeWidgetItem* item = dlg.item_of(earlier);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->parent(), nullptr);
    EXPECT_EQ(item->parent()->text(0), QStringLiteral("Later"));
    EXPECT_EQ(item->parent()->parent(), dlg.item_of(""));
    EXPECT_EQ(dlg.tree()->currentItem(), item);
    click(&dlg, 1);
    EXPECT_EQ(dlg.result(), QDialog::Rejected) << "the folder it started on";

    CCofferTreeDlg root(map, "", nullptr, seams.bundle());
    root.show();
    EXPECT_EQ(root.tree()->currentItem()->text(0), QStringLiteral("alice"));
    click(&root, 1);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, CCofferTreeDlg::ROOT_REFUSED_ID);
    root.tree()->setCurrentItem(root.item_of(later));
    click(&root, 1);
    EXPECT_EQ(root.result(), QDialog::Accepted);
    EXPECT_EQ(root.chosen_id(), later);
}

// The picker makes a folder where the user may write: its name typed in place, sent to the
// engine only then, the new folder selected and taken by the definition. Escape makes
// nothing, and a folder the user may only read offers no New.
TEST_F(BackupDialogsTest, TheCofferPickerMakesAFolderWhereTheUserMayWrite) {
    const std::string backups = make_folder("Backups");
    const std::string archive = make_folder("Archive");
    limit_right(archive, "r");
    open_frame();  // the picker is opened from the main window, on its current folder
    fs::create_directories(path("src"));
    BackupDefinitions defs;
    BackupDefinition one_line;
    one_line.lines.push_back(line_of(path("src")));
    CBackupDlg dlg(defs, one_line, nullptr, seams.bundle());
    dlg.show();
    dlg.name_edit()->setText(QStringLiteral("Photos"));
    dlg.folder_edit()->setText(QStringLiteral("alice/Backups/2026"));

    const auto folders_titled = [](const std::string& title) {
        xml map;
        EXPECT_EQ(DataMan::build_tree_view_map(map), 0);
        int n = 0;
        for (const xml::node* node : xml_nodes::children(map.root(), "Node"))
            n += xml_nodes::child_text(node, "name") == title;
        return n;
    };
    // Types the name into the editor New folder opened, Return or Escape after it.
    const auto name_it = [](CCofferTreeDlg* tree, const QString& name, Qt::Key key) {
        QLineEdit* editor = name_editor(tree->tree());
        ASSERT_NE(editor, nullptr) << "no name editor";
        ASSERT_NE(tree->unnamed_folder(), nullptr);
        EXPECT_FALSE(control<QPushButton>(tree, 1)->isEnabled()) << "Return names the folder";
        editor->setText(name);
        QTest::keyClick(editor, key);
        for (int i = 0; i < 5 && tree->unnamed_folder(); ++i) QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(tree->unnamed_folder(), nullptr);
    };
    with_modal([&] { click(&dlg, CBackupDlg::BROWSE_ID); },
               [&](QWidget* modal) {
                   auto* tree = dynamic_cast<CCofferTreeDlg*>(modal);
                   ASSERT_NE(tree, nullptr);
                   tree->tree()->setCurrentItem(tree->item_of(archive));
                   EXPECT_FALSE(tree->new_folder_button()->isEnabled()) << "a folder the user may only read";
                   tree->tree()->setCurrentItem(tree->item_of(backups));
                   click(tree, CCofferTreeDlg::NEW_FOLDER_ID);
                   name_it(tree, QStringLiteral("Never made"), Qt::Key_Escape);
                   EXPECT_EQ(tree->tree()->currentItem(), tree->item_of(backups));
                   click(tree, CCofferTreeDlg::NEW_FOLDER_ID);
                   name_it(tree, QStringLiteral("2026"), Qt::Key_Return);
                   EXPECT_TRUE(tree->isVisible()) << "Return named the folder and chose nothing";
                   QTreeWidgetItem* made = tree->tree()->currentItem();
                   ASSERT_NE(made, nullptr);
                   EXPECT_EQ(made->text(0), QStringLiteral("2026"));
                   EXPECT_EQ(made->parent(), tree->item_of(backups));
                   click(tree, 1);
               });
    EXPECT_EQ(folders_titled("Never made"), 0);
    ASSERT_EQ(folders_titled("2026"), 1);
    EXPECT_EQ(dlg.folder_edit()->text(), QStringLiteral("alice/Backups/2026"));
    click(&dlg, 1);
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << "refused: " << seams.messages.calls.size();
    const std::string made = dlg.definition().destination_id;
    std::string title_path;
    ASSERT_EQ(DataMan::get_pack_title_path(made, title_path), 0);
    EXPECT_EQ(title_path, "alice/Backups/2026");
}

// Cancelling any window opened from the definition (a new line, a line's edit, the coffer
// picker, after it made a folder) keeps all that was typed; a folder made in a cancelled
// picker can still be typed; the list then saves the definition whole.
TEST_F(BackupDialogsTest, CancelledWindowsOfADefinitionKeepWhatWasTyped) {
    make_folder("Backups");
    const std::string source = path("src");
    fs::create_directories(source);
    open_frame();
    CBackupListDlg list(nullptr, seams.bundle());
    list.show();
    const auto cancel = [](QWidget* modal) {
        ASSERT_NE(control<QPushButton>(modal, 2), nullptr);
        QTest::mouseClick(control<QPushButton>(modal, 2), Qt::LeftButton);
    };
    const auto type_and_cancel_its_windows = [&](QWidget* modal) {
        auto* dlg = dynamic_cast<CBackupDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        dlg->name_edit()->setText(QStringLiteral("Typed"));
        dlg->folder_edit()->setText(QStringLiteral("alice/Backups/Made in the picker"));
        dlg->compression()->setCurrentIndex(2);
        with_modal([&] { click(dlg, CBackupDlg::LINE_NEW_ID); },
                   [&](QWidget* line) {
                       dynamic_cast<CBackupPartPropDlg*>(line)->folder_edit()->setText(
                           QString::fromStdString(source));
                       click(line, 1);
                   });
        with_modal(
            [&] { click(dlg, CBackupDlg::LINE_NEW_ID); },
            [&](QWidget* line) {
                dynamic_cast<CBackupPartPropDlg*>(line)->folder_edit()->setText(QStringLiteral("/tmp"));
                cancel(line);
            });
        with_modal([&] { click(dlg, CBackupDlg::LINE_EDIT_ID); },
                   [&](QWidget* line) {
                       dynamic_cast<CBackupPartPropDlg*>(line)->subdir_box()->setChecked(true);
                       cancel(line);
                   });
        with_modal([&] { click(dlg, CBackupDlg::BROWSE_ID); },
                   [&](QWidget* modal_tree) {
                       auto* tree = dynamic_cast<CCofferTreeDlg*>(modal_tree);
                       ASSERT_NE(tree, nullptr);
                       tree->tree()->setCurrentItem(tree->item_of(""));
                       click(tree, CCofferTreeDlg::NEW_FOLDER_ID);
                       // A failure here still cancels the picker, so the test goes on.
                       QLineEdit* editor = name_editor(tree->tree());
                       EXPECT_NE(editor, nullptr);
                       if (editor) {
                           editor->setText(QStringLiteral("Made in the picker"));
                           QTest::keyClick(editor, Qt::Key_Return);
                       }
                       for (int i = 0; i < 5 && tree->unnamed_folder(); ++i) QApplication::processEvents();
                       cancel(tree);
                   });
        EXPECT_EQ(dlg->name_edit()->text(), QStringLiteral("Typed"));
        EXPECT_EQ(dlg->folder_edit()->text(), QStringLiteral("alice/Backups/Made in the picker"));
        EXPECT_EQ(dlg->compression()->currentIndex(), 2);
        ASSERT_EQ(dlg->lines()->topLevelItemCount(), 1);
        EXPECT_EQ(dlg->lines()->topLevelItem(0)->text(0), QString::fromStdString(source));
        EXPECT_TRUE(dlg->lines()->topLevelItem(0)->icon(0).isNull()) << "the cancelled edit left its box";
        // The folder was made at the root, not in Backups: the typed path is refused, and
        // the dialog keeps everything for the fix.
        click(dlg, 1);
        ASSERT_EQ(seams.messages.calls.size(), 1u);
        EXPECT_EQ(seams.messages.calls[0].text_id, CBackupDlg::FOLDER_REFUSED_ID);
        EXPECT_EQ(dlg->name_edit()->text(), QStringLiteral("Typed"));
        dlg->folder_edit()->setText(QStringLiteral("alice/Made in the picker"));
        click(dlg, 1);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    };
    with_modal([&] { click(&list, CBackupListDlg::NEW_ID); }, type_and_cancel_its_windows);
    EXPECT_EQ(stored_names(), std::vector<std::string>{"Typed"});
    xml defs;
    stored(defs);
    const xml::node* typed = xml_nodes::child(defs.root(), "backup");
    EXPECT_EQ(xml_nodes::child_text(typed, "compression_type"), "2");
    EXPECT_EQ(xml_nodes::children(typed, "line").size(), 1u);
    std::string title_path;
    ASSERT_EQ(DataMan::get_pack_title_path(xml_nodes::child_text(typed, "destination_id"), title_path), 0);
    EXPECT_EQ(title_path, "alice/Made in the picker");
}

// Pictures of every dialog filled with real data, in the four languages.
TEST_F(BackupDialogsTest, PicturesOfEveryDialog) {
    const std::string backups = make_folder("Backups");
    const std::string photos = make_folder("Photos", backups);
    const std::string documents = make_folder("Documents");
    const std::string source = path("home");
    put_file(source + "/notes.txt", "notes", 1700000000);
    put_file(source + "/.profile", "profile", 1700000000);
    put_file(source + "/docs/report.txt", "report", 1700000000);
    store_definitions({{"Documents at home", photos}, {"Mail", documents}}, source);
    open_frame();  // the picker offers New directory on the main window's current folder
    {
        CBackupListDlg list(nullptr, seams.bundle());
        select(list.list(), QStringLiteral("Documents at home"));
        list.start_backup();
    }
    const struct {
        unsigned lang;
        const char* suffix;
    } languages[] = {
        {LANG_ENGLISH, "-en"}, {LANG_HUNGARIAN, "-hu"}, {LANG_ITALIAN, "-it"}, {LANG_CZECH, "-cs"}};
    for (const auto& language : languages) {
        tr_set_language(language.lang);
        SCOPED_TRACE(language.suffix);
        const QString suffix = QString::fromLatin1(language.suffix);
        CBackupListDlg list(nullptr, seams.bundle());
        list.show();
        select(list.list(), QStringLiteral("Documents at home"));
        // A restore with something to say: one file brought back, one newer local file kept.
        put_file(source + "/notes.txt", "edited", 1800000000);
        fs::remove(source + "/docs/report.txt");
        list.start_restore();
        EXPECT_TRUE(list.summary()->toPlainText().contains(qtr(TEXT_RESTORE_RUN_KEPT)));
        EXPECT_NE(list.list()->topLevelItem(0)->text(1), QString());
        EXPECT_EQ(control<QPushButton>(&list, CBackupListDlg::BACKUP_ID)->accessibleName(),
                  qtr(CBackupListDlg::BACKUP_ID));
        uitest::grab_to_png(&list, QStringLiteral("backup-list") + suffix);
        // The result wraps at the box's width: no line of it is cut off at the side.
        EXPECT_EQ(list.summary()->horizontalScrollBar()->maximum(), 0)
            << list.summary()->toPlainText().toStdString();

        BackupDefinitions& defs = list.definitions();
        const BackupDefinition first = defs.at(0);
        ASSERT_EQ(first.lines.size(), 1u);
        CBackupDlg def(defs, first, nullptr, seams.bundle());
        def.show();
        EXPECT_EQ(def.folder_edit()->text(), QStringLiteral("alice/Backups/Photos"));
        EXPECT_EQ(def.name_edit()->accessibleName(), qtr(CBackupDlg::NAME_LABEL_ID));
        uitest::grab_to_png(&def, QStringLiteral("backup-definition") + suffix);

        CBackupPartPropDlg part(first.lines[0].rules, nullptr, seams.bundle());
        part.show();
        uitest::grab_to_png(&part, QStringLiteral("backup-line") + suffix);

        CBackupFilterMaskDlg mask(QString::fromStdString(source), true, QStringLiteral("*.txt"), nullptr);
        mask.show();
        EXPECT_EQ(mask.files()->count(), 4);  // docs, docs/report.txt, notes.txt, .profile
        uitest::grab_to_png(&mask, QStringLiteral("backup-mask") + suffix);

        CCofferTreeDlg tree(def.folder_map(), photos, nullptr, seams.bundle());
        tree.show();
        EXPECT_EQ(tree.tree()->currentItem(), tree.item_of(photos));
        EXPECT_EQ(tree.item_of(documents), nullptr) << "Mail's destination";
        uitest::grab_to_png(&tree, QStringLiteral("backup-coffer-folder") + suffix);
        ASSERT_TRUE(tree.new_folder_button()->isEnabled());
        QTest::mouseClick(tree.new_folder_button(), Qt::LeftButton);
        ASSERT_NE(name_editor(tree.tree()), nullptr);
        uitest::grab_to_png(&tree, QStringLiteral("backup-coffer-folder-new") + suffix);
        QTest::keyClick(name_editor(tree.tree()), Qt::Key_Escape);
    }
}

}  // namespace
