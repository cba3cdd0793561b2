// The store and container dialogs on a real store of two containers with the engine
// in-process: the store's figures and containers, a rename with one request and none without
// a change, a third container added through the dialog and found equal to the others, its
// promotion and the deletion of another after the question, the refusals of a new
// container's place, the read-only dialog of a user without the administrator right, and
// pictures of both dialogs in the four languages.
#include "tests/support/vault_fixture.h"
#include "tests/ui/ui_test_util.h"

#include "client/admin_requests.h"
#include "client/object_cache.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/config.h"
#include "engine/engine_errors.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "ui/dialogs/CContainerDlg.h"
#include "ui/dialogs/CContainerTab.h"
#include "ui/dialogs/CStoreDlg.h"
#include "ui/dialogs/CStoreTab.h"
#include "ui/dialogs/store_figures.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using testsupport::VAULT_LOGIN;
using testsupport::VAULT_PASSWORD;

// Fixture on a vault of two containers. The dialogs receive their clock, folder pickers and
// message boxes from seams.bundle(), so a test queues answers in seams before it clicks. store_
// holds the client's copy of the main store that each dialog is built on.
class StoreDialogsTest : public testsupport::VaultFixture {
protected:
    StoreDialogsTest() { containers = 2; }

    void SetUp() override {
        VaultFixture::SetUp();
        // A fatal failure in the base SetUp leaves no usable vault, so the object cache is not
        // opened on it.
        if (HasFatalFailure()) return;
        ASSERT_EQ(DataMan::open_object_cache(), 0);
        seams.clock.time = time_now();
    }
    void TearDown() override {
        // Several tests switch the language, and other tests compare English titles such as
        // "Cofferette Store", so English is restored before the base teardown.
        tr_set_language(LANG_ENGLISH);
        VaultFixture::TearDown();
    }

    // Fetches the main store again on every call, so a dialog opened after a rename or a new
    // container sees the engine's current data. The recorder is cleared after the fetch, so
    // commands() lists only the requests the dialog itself sends. processEvents lets the shown
    // dialog finish its layout before the test reads or clicks its controls. The caller owns the
    // returned dialog.
    std::unique_ptr<CStoreDlg> open_store() {
        EXPECT_EQ(DataMan::get_main_store(store_), 0) << get_last_error();
        recorder->clear();
        auto dlg = std::make_unique<CStoreDlg>(nullptr, store_, seams.bundle());
        dlg->show();
        QApplication::processEvents();
        return dlg;
    }

    // The list's rows as "mark|label".
    static QStringList rows(CStoreDlg& dlg) {
        // Column 0 holds the primary mark, "*" for the primary container and " " for the others,
        // and column 1 holds the container's label, as the expected rows in the tests show.
        QStringList out;
        CSelKeepListCtrl* list = dlg.store_page()->list();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
        return out;
    }
    // Selects every row whose label equals the given text. The assertion only returns from this
    // helper, and it names the label so that a failure shows which row was missing.
    static void select(CStoreDlg& dlg, const QString& label) {
        CSelKeepListCtrl* list = dlg.store_page()->list();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == label) list->topLevelItem(i)->setSelected(true);
        ASSERT_FALSE(list->selectedItems().isEmpty()) << label.toStdString();
    }
    // The label of the first selected row, or an empty string when nothing is selected.
    static QString selected(CStoreDlg& dlg) {
        const QList<QTreeWidgetItem*> items = dlg.store_page()->list()->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text(1);
    }
    // Controls are found by their numeric id through uitest::control.
    static QPushButton* button(QWidget* dlg, int id) { return uitest::control<QPushButton>(dlg, id); }
    static QLineEdit* edit(QWidget* dlg, int id) { return uitest::control<QLineEdit>(dlg, id); }

    // The names of the recorded requests in the order they were sent; empty when the dialog sent
    // nothing.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const testsupport::Exchange& e : recorder->exchanges()) out.push_back(e.command);
        return out;
    }
    // The text ids of the messages the recorder saw shown, in order.
    std::vector<int> shown_ids() const {
        std::vector<int> out;
        for (const testsupport::ShownMessage& m : recorder->shown()) out.push_back(m.text_id);
        return out;
    }

    // The main store as the engine holds it.
    static const xml::node* engine_store() {
        return xml_nodes::find_by_child(StoreHandler::store_catalog().root(), "store", "store_id",
                                        MAIN_STORE_ID);
    }
    // The container paths in the order the engine's catalog lists them.
    static std::vector<std::string> engine_paths() {
        std::vector<std::string> out;
        for (const xml::node* c : xml_nodes::children(engine_store(), "container"))
            out.push_back(xml_nodes::child_text(c, "path"));
        return out;
    }

    // Compares two folders recursively, leaving out the store's lock file and open marker. stderr
    // is merged into the output, so a missing folder gives diff's error text and cannot pass as
    // identical, which is an empty string.
    static std::string diff(const std::string& a, const std::string& b) {
        return testsupport::run_command("diff -r -x '" + std::string(STORE_LOCK_FILE) + "' -x '" +
                                        STORE_OPEN_MARKER + "' '" + a + "' '" + b + "' 2>&1")
            .output;
    }

    // Alice's admin right on the desktop coffer, in the engine's database, and a new login
    // that caches it.
    void set_alice_admin(bool admin) {
        // Sets admin_right to "yes" or "no" on every user_rights entry for VAULT_LOGIN on the
        // coffer "Cofferette", then saves the database. Logging out, logging in again and
        // reopening the coffer, the user, the catalog and the object cache make the client cache
        // the new right before the next dialog is opened.
        xml& db = AuthentModule::database();
        for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights")) {
            if (xml_nodes::child_text(e, "user_id") == VAULT_LOGIN &&
                xml_nodes::child_text(e, "coffer_id") == "Cofferette") {
                ASSERT_EQ(xml_nodes::set_child_text(db, e, "admin_right", admin ? "yes" : "no"), 0);
            }
        }
        ASSERT_EQ(AuthentModule::save_database(), 0);
        DataMan::logout();
        ASSERT_EQ(login(), 0);
        ASSERT_EQ(DataMan::open_cur_coffer(), 0);
        ASSERT_EQ(DataMan::open_cur_user(), 0);
        ASSERT_EQ(DataMan::open_catalog(), 0);
        ASSERT_EQ(DataMan::open_object_cache(), 0);
    }

    // Every field and list of the page is named for the accessibility tree by its label,
    // and every button by its text.
    static void expect_accessible_names(QWidget* page) {
        // At least four fields with a label buddy must be found, so a page whose labels lost their
        // buddies cannot pass the check with nothing examined.
        int labelled = 0;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->buddy()) continue;
            ++labelled;
            EXPECT_EQ(label->buddy()->accessibleName(), label->text()) << label->objectName().toStdString();
        }
        EXPECT_GE(labelled, 4);
        for (QPushButton* b : page->findChildren<QPushButton*>())
            EXPECT_EQ(b->accessibleName(), b->text()) << b->objectName().toStdString();
        for (QLineEdit* e : page->findChildren<QLineEdit*>())
            EXPECT_FALSE(e->accessibleName().isEmpty()) << e->objectName().toStdString();
    }

    // Test doubles handed to each dialog; queued answers (folder_answers, messages.answers) are
    // consumed in order as the dialog asks.
    uitest::Seams seams;
    // Filled by DataMan::get_main_store and passed to every dialog as its store.
    xml store_;
};

TEST_F(StoreDialogsTest, ShowsTheStoreAndRenamesItOnlyWhenTheNameChanged) {
    auto dlg = open_store();
    // The title joins the store's caption and the logged-in user's name.
    EXPECT_EQ(dlg->windowTitle(),
              QStringLiteral("Cofferette Store - ") + QString(testsupport::VAULT_USER_NAME));
    EXPECT_EQ(dlg->tab_control()->tabText(0), QStringLiteral("Cofferette Store"));
    const xml::node* store = engine_store();
    EXPECT_EQ(edit(dlg.get(), CStoreTab::NAME_ID)->text().toStdString(),
              xml_nodes::child_text(store, "name"));
    // The size field shows the engine's store_size with " MB" appended, and the user cannot edit
    // it.
    EXPECT_EQ(edit(dlg.get(), CStoreTab::SIZE_ID)->text().toStdString(),
              xml_nodes::child_text(store, "store_size") + " MB");
    EXPECT_TRUE(edit(dlg.get(), CStoreTab::SIZE_ID)->isReadOnly());
    EXPECT_TRUE(edit(dlg.get(), CStoreTab::FREE_ID)->text().endsWith(QLatin1Char('%')));
    EXPECT_FALSE(edit(dlg.get(), CStoreTab::CREATED_ID)->text().isEmpty());
    const QString disk0 = QString::fromStdString(path("disk0"));
    const QString disk1 = QString::fromStdString(path("disk1"));
    // Each row's label is the folder that was chosen, not the container folder inside it, and the
    // first container carries the primary mark.
    EXPECT_EQ(rows(*dlg), (QStringList{"*|" + disk0, " |" + disk1}));

    // Without a selection only New acts; the primary cannot be promoted again.
    EXPECT_TRUE(button(dlg.get(), CStoreTab::NEW_ID)->isEnabled());
    for (int id : {CStoreTab::PRIMARY_ID, CStoreTab::DELETE_ID, CStoreTab::PROPERTIES_ID})
        EXPECT_FALSE(button(dlg.get(), id)->isEnabled()) << id;
    // disk0 is already the primary, so Primary stays disabled while Delete and Properties become
    // enabled.
    select(*dlg, disk0);
    EXPECT_FALSE(button(dlg.get(), CStoreTab::PRIMARY_ID)->isEnabled());
    EXPECT_TRUE(button(dlg.get(), CStoreTab::DELETE_ID)->isEnabled());
    EXPECT_TRUE(button(dlg.get(), CStoreTab::PROPERTIES_ID)->isEnabled());
    // Selecting disk1, which is not the primary, enables Primary.
    select(*dlg, disk1);
    EXPECT_TRUE(button(dlg.get(), CStoreTab::PRIMARY_ID)->isEnabled());
    expect_accessible_names(dlg->store_page());

    // OK without a change sends nothing.
    button(dlg.get(), 1)->click();
    // The dialog closes as accepted even though no request was sent.
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(commands().empty());

    // A new name is one request, and the engine has it.
    auto renamed = open_store();
    edit(renamed.get(), CStoreTab::NAME_ID)->setText(QStringLiteral("Family papers"));
    button(renamed.get(), 1)->click();
    EXPECT_EQ(renamed->result(), QDialog::Accepted);
    ASSERT_EQ(commands(), std::vector<std::string>{"modify_store"});
    // The request names the main store by the id "00".
    EXPECT_EQ(recorder->exchanges()[0].fields.at("store_id"), "00");
    EXPECT_EQ(recorder->exchanges()[0].fields.at("store_name"), "Family papers");
    EXPECT_EQ(xml_nodes::child_text(engine_store(), "name"), "Family papers");

    // A refused rename keeps the dialog open with the name typed.
    auto refused = open_store();
    // The dialog's working copy is pointed at a store id the engine does not know, so the rename
    // reaches the engine and is refused with ENGINE_UNDEFINED_STORE_ID.
    ASSERT_EQ(refused->copy().set_text(0, "store/store_id", "zz"), 0);
    edit(refused.get(), CStoreTab::NAME_ID)->setText(QStringLiteral("Elsewhere"));
    button(refused.get(), 1)->click();
    EXPECT_TRUE(refused->isVisible());
    EXPECT_NE(refused->result(), QDialog::Accepted);
    EXPECT_EQ(shown_ids(), std::vector<int>{ENGINE_UNDEFINED_STORE_ID});
    EXPECT_EQ(edit(refused.get(), CStoreTab::NAME_ID)->text(), QStringLiteral("Elsewhere"));
    // The engine still holds the name from the rename that succeeded.
    EXPECT_EQ(xml_nodes::child_text(engine_store(), "name"), "Family papers");
}

TEST_F(StoreDialogsTest, AddedContainerMirrorsTheOthersIsPromotedAndAnotherDeletedAfterTheQuestion) {
    // The folder must exist, because the picker's queued answer names it as the chosen folder.
    fs::create_directories(path("disk2"));
    // The engine places the new container in CONTAINER_FOLDER_NAME under the chosen folder, so
    // this is the path the engine's catalog should list.
    const std::string third = path("disk2") + "/" + CONTAINER_FOLDER_NAME;
    // Consumed when Browse is clicked inside the modal and put into the folder field.
    seams.pickers.folder_answers.push_back({1, QString::fromStdString(path("disk2"))});
    auto dlg = open_store();
    // A row is selected before New so that the test can check the selection survives the list
    // being filled again.
    select(*dlg, QString::fromStdString(path("disk1")));
    uitest::with_modal(
        [&] { button(dlg.get(), CStoreTab::NEW_ID)->click(); },
        [&](QWidget* modal) {
            auto* added = dynamic_cast<CContainerDlg*>(modal);
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(added->windowTitle(), QStringLiteral("Cofferette Store - Container - New"));
            QPushButton* browse = button(added, CContainerTab::BROWSE_ID);
            EXPECT_TRUE(browse->isVisible());
            browse->click();
            EXPECT_EQ(edit(added, CContainerTab::FOLDER_ID)->text().toStdString(), path("disk2"));
            edit(added, CContainerTab::NAME_ID)->setText(QStringLiteral("third"));
            button(added, 1)->click();
            EXPECT_EQ(added->result(), QDialog::Accepted);
            // Never left waiting when something above went wrong.
            if (added->isVisible()) added->reject();
        });
    EXPECT_EQ(commands(), std::vector<std::string>{"new_container"});
    // The new container is appended after the two that existed.
    EXPECT_EQ(engine_paths(), (std::vector<std::string>{container(0), container(1), third}));
    // The selection stayed on the container it was on; the new one is listed by its name.
    EXPECT_EQ(selected(*dlg).toStdString(), path("disk1"));
    ASSERT_EQ(rows(*dlg).size(), 3);
    EXPECT_EQ(rows(*dlg)[2], QStringLiteral(" |third"));
    // Both comparisons must be empty: the engine copied every file of the store into the new
    // container, leaving out only the lock file and the open marker.
    EXPECT_EQ(diff(container(0), third), "");
    EXPECT_EQ(diff(container(1), third), "");

    // Promoted: marked, remembered for the next start, still selected.
    recorder->clear();
    select(*dlg, QStringLiteral("third"));
    button(dlg.get(), CStoreTab::PRIMARY_ID)->click();
    EXPECT_EQ(commands(), std::vector<std::string>{"set_as_primary_container"});
    // The mark moves to the promoted row and leaves the first row.
    EXPECT_EQ(rows(*dlg)[2], QStringLiteral("*|third"));
    EXPECT_EQ(rows(*dlg)[0].left(1), QStringLiteral(" "));
    EXPECT_EQ(selected(*dlg), QStringLiteral("third"));
    EXPECT_FALSE(button(dlg.get(), CStoreTab::PRIMARY_ID)->isEnabled());
    std::u16string setting;
    // The primary container's full path is stored in the settings, which hold UTF-16 text and are
    // converted back to UTF-8 for the comparison.
    ASSERT_EQ(settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, setting), 0);
    EXPECT_EQ(utf16_to_utf8(setting), third);

    // Delete asks first; No sends nothing.
    recorder->clear();
    select(*dlg, QString::fromStdString(path("disk0")));
    // No answers the question that Delete asks first.
    seams.messages.answers = {ID_NO};
    button(dlg.get(), CStoreTab::DELETE_ID)->click();
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_CONFIRM_DELETE_CONTAINER);
    // The question names the row's label, the chosen folder, not the container folder itself.
    EXPECT_EQ(seams.messages.calls[0].args, QStringList{QString::fromStdString(path("disk0"))});
    EXPECT_EQ(seams.messages.calls[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(fs::exists(container(0)));
    seams.messages.answers = {ID_YES};
    // Yes lets exactly one delete_container request through.
    button(dlg.get(), CStoreTab::DELETE_ID)->click();
    EXPECT_EQ(commands(), std::vector<std::string>{"delete_container"});
    // The container's folder is removed from the disk, not just from the catalog.
    EXPECT_FALSE(fs::exists(container(0)));
    EXPECT_EQ(engine_paths(), (std::vector<std::string>{container(1), third}));
    // The list is rebuilt from the engine's order: disk1 first, then the promoted third container
    // with its mark.
    EXPECT_EQ(rows(*dlg), (QStringList{" |" + QString::fromStdString(path("disk1")), "*|third"}));

    // Down to one container, Delete is no longer offered.
    select(*dlg, QString::fromStdString(path("disk1")));
    seams.messages.answers = {ID_YES};
    button(dlg.get(), CStoreTab::DELETE_ID)->click();
    // Deleting disk1 leaves the single promoted container.
    ASSERT_EQ(rows(*dlg), QStringList{"*|third"});
    select(*dlg, QStringLiteral("third"));
    // With one container left, Delete stays disabled even with a row selected, while Properties
    // remains available.
    EXPECT_FALSE(button(dlg.get(), CStoreTab::DELETE_ID)->isEnabled());
    EXPECT_TRUE(button(dlg.get(), CStoreTab::PROPERTIES_ID)->isEnabled());
}

TEST_F(StoreDialogsTest, NewContainerIsRefusedWhereNoContainerMayLieAndOkAgainAddsOne) {
    fs::create_directories(path("old") + "/" + CONTAINER_FOLDER_NAME);
    // Parent of the program path given to the dialog below; the case that names the program path
    // is refused as unusable.
    fs::create_directories(path("prog"));
    ASSERT_EQ(DataMan::get_main_store(store_), 0);
    // Index -1 opens the dialog for a new container.
    CContainerDlg dlg(nullptr, store_, -1, false, seams.bundle());
    dlg.set_program_path(QString::fromStdString(path("prog/cofferette")));
    dlg.show();
    recorder->clear();
    EXPECT_TRUE(edit(&dlg, CContainerTab::FOLDER_ID)->isEnabled());
    EXPECT_FALSE(edit(&dlg, CContainerTab::CREATED_ID)->text().isEmpty());
    // Each case gives a typed folder, the message it must raise, and the path that message must
    // name; an empty named path means the message takes no argument.
    const struct {
        std::string folder;
        int text_id;
        std::string named;  // the path the message names
    } cases[] = {
        {"", TEXT_CONTAINER_PATH_MANDATORY, ""},
        {"   ", TEXT_CONTAINER_PATH_MANDATORY, ""},
        {"disk2", TEXT_FOLDER_NOT_ABSOLUTE, "disk2"},
        {path("disk1"), TEXT_FOLDER_IS_CONTAINER, path("disk1")},
        {path("disk1") + "/", TEXT_FOLDER_IS_CONTAINER, path("disk1") + "/"},
        {container(0) + "/inner", TEXT_FOLDER_INSIDE_CONTAINER, container(0) + "/inner"},
        {path("disk0/../disk1"), TEXT_FOLDER_IS_CONTAINER, path("disk0/../disk1")},
        {path("tmp/Cofferette"), TEXT_FOLDER_UNUSABLE, path("tmp/Cofferette")},
        {path("prog/cofferette"), TEXT_FOLDER_UNUSABLE, path("prog/cofferette")},
        {path("plain-file/below"), TEXT_FOLDER_NOT_WRITABLE, path("plain-file/below")},
    };
    // Written after the table and before the loop, so in the last case "below" sits under a
    // regular file and cannot be created.
    std::ofstream(path("plain-file")) << "not a folder";
    for (const auto& c : cases) {
        // Cleared in each round so each refusal must show exactly one message.
        seams.messages.calls.clear();
        edit(&dlg, CContainerTab::FOLDER_ID)->setText(QString::fromStdString(c.folder));
        // accept() runs the same checks as clicking OK.
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << c.folder;
        ASSERT_EQ(seams.messages.calls.size(), 1u) << c.folder;
        EXPECT_EQ(seams.messages.calls[0].text_id, c.text_id) << c.folder;
        EXPECT_EQ(seams.messages.calls[0].args,
                  c.named.empty() ? QStringList() : QStringList{QString::fromStdString(c.named)})
            << c.folder;
        // The element the page added went again.
        EXPECT_EQ(xml_nodes::children(dlg.copy().root(), "container").size(), 2u) << c.folder;
    }
    EXPECT_TRUE(commands().empty());
    // No refusal created a folder: neither the path inside a container nor the relative "disk2".
    EXPECT_FALSE(fs::exists(container(0) + "/inner"));
    EXPECT_FALSE(fs::exists(path("disk2")));
    EXPECT_EQ(engine_paths(), (std::vector<std::string>{container(0), container(1)}));

    // A folder whose parent is missing too: asked first, and No makes nothing.
    seams.messages.calls.clear();
    seams.messages.answers = {ID_NO};
    edit(&dlg, CContainerTab::FOLDER_ID)->setText(QString::fromStdString(path("typo/disk3")));
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(seams.messages.calls.size(), 1u);
    EXPECT_EQ(seams.messages.calls[0].text_id, TEXT_MAKE_MISSING_FOLDERS);
    // The question names the folder typed and the first missing parent.
    EXPECT_EQ(seams.messages.calls[0].args, (QStringList{QString::fromStdString(path("typo/disk3")),
                                                         QString::fromStdString(path("typo"))}));
    EXPECT_EQ(seams.messages.calls[0].flags, MB_YESNO | MB_ICONQUESTION);
    // No answered, so not even the parent was made.
    EXPECT_FALSE(fs::exists(path("typo")));
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(xml_nodes::children(dlg.copy().root(), "container").size(), 2u);

    // Then a good place: one request, one container more, the bar running and the page
    // closed to input while the engine copies the store's files.
    edit(&dlg, CContainerTab::FOLDER_ID)->setText(QString::fromStdString(path("fresh")));
    // The pump hook is stored as a plain function pointer (saved_pump is deduced as a pointer), so
    // the lambda cannot capture anything and its state has to live in statics.
    static CContainerDlg* copying = nullptr;
    static int busy_pumps = 0;
    static int idle_pumps = 0;
    copying = &dlg;
    busy_pumps = idle_pumps = 0;
    auto* const saved_pump = ui_hooks().pump_messages;
    // Each pump during accept counts as busy when the progress bar is visible and both the page
    // and OK are disabled, and as idle otherwise.
    ui_hooks().pump_messages = [] {
        const bool busy = copying->busy_bar()->isVisible() && !copying->container_page()->isEnabled() &&
                          !copying->ok_button()->isEnabled();
        ++(busy ? busy_pumps : idle_pumps);
    };
    dlg.accept();
    // Restored right after accept, so later pumps do not call the counting lambda, whose static
    // pointer refers to dlg.
    ui_hooks().pump_messages = saved_pump;
    // At least one pump happened while the copy ran, and none happened with the dialog open to
    // input.
    EXPECT_GT(busy_pumps, 0);
    EXPECT_EQ(idle_pumps, 0);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(commands(), std::vector<std::string>{"new_container"});
    EXPECT_EQ(engine_paths(), (std::vector<std::string>{container(0), container(1),
                                                        path("fresh") + "/" + CONTAINER_FOLDER_NAME}));
    // The bar is hidden again once the copy has finished.
    EXPECT_FALSE(dlg.busy_bar()->isVisible());
}

// A container folder that left the store (its disk was away at a start, or it was deleted
// while a copy of it lay elsewhere) is offered back by name and, on yes, brought in line
// with the others; any other folder already there is named for what it holds and left as
// it is.
TEST_F(StoreDialogsTest, AFolderThatLeftTheStoreIsTakenBackAfterAQuestionAndNoOtherFolderIsTouched) {
    const std::string left = container(1);
    // The container is copied aside, deleted from the store through the client, and its copy put
    // back in the same place, so the folder exists on disk while the store no longer lists it.
    fs::copy(left, path("kept"), fs::copy_options::recursive);
    ASSERT_EQ(DataMan::delete_container(MAIN_STORE_ID, "1"), 0) << get_last_error();
    ASSERT_FALSE(fs::exists(left));
    fs::rename(path("kept"), left);
    // A file of the user's inside the folder, which the final diff expects to find still there.
    std::ofstream(left + "/stray note.txt") << "the user's own";

    // A container folder that is empty, one that holds a user's file, and one that holds another
    // store's catalog file: each must be refused without being touched.
    fs::create_directories(path("empty") + "/" + CONTAINER_FOLDER_NAME);
    fs::create_directories(path("files") + "/" + CONTAINER_FOLDER_NAME);
    std::ofstream(path("files") + "/" + CONTAINER_FOLDER_NAME + "/letter.txt") << "mine";
    const std::string foreign = path("foreign") + "/" + CONTAINER_FOLDER_NAME;
    const std::string foreign_catalog = store_file_path(foreign, store_catalog_file_name());
    fs::create_directories(fs::path(foreign_catalog).parent_path());
    std::ofstream(foreign_catalog) << "another store";

    ASSERT_EQ(DataMan::get_main_store(store_), 0);
    CContainerDlg dlg(nullptr, store_, -1, false, seams.bundle());
    dlg.show();
    // The sorted list of names together with a sha1 sum of each file's content, so any added,
    // removed or changed file changes the text.
    const auto listing = [](const std::string& folder) {
        return testsupport::run_command(
                   "cd '" + folder +
                   "' && find . | sort && find . -type f -print0 | sort -z | xargs -0 -r sha1sum")
            .output;
    };
    const struct {
        std::string folder;
        int text_id;
        unsigned buttons;
    } refused[] = {
        {path("empty"), TEXT_FOLDER_EXISTS_EMPTY, MB_OK},
        {path("files"), TEXT_FOLDER_HOLDS_FILES, MB_OK},
        {path("foreign"), TEXT_FOLDER_HOLDS_OTHER_CONTAINER, MB_OK},
        // Asked, and no: the folder stays as it was too.
        {path("disk1"), TEXT_CONTAINER_LEFT_REUSE, MB_YESNO},
    };
    for (const auto& c : refused) {
        const std::string inside = c.folder + "/" + CONTAINER_FOLDER_NAME;
        const std::string before = listing(inside);
        recorder->clear();
        // No is queued for the question that only the disk1 case asks; the other cases show a
        // message with OK alone.
        recorder->answers().push_back(ID_NO);
        edit(&dlg, CContainerTab::FOLDER_ID)->setText(QString::fromStdString(c.folder));
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << c.folder;
        ASSERT_EQ(recorder->shown().size(), 1u) << c.folder;
        EXPECT_EQ(recorder->shown()[0].text_id, c.text_id) << c.folder;
        // The message text is the id's format filled in with the container folder inside the
        // chosen folder.
        EXPECT_EQ(recorder->shown()[0].text, tr_format(c.text_id, inside)) << c.folder;
        // Only the low four bits of the flags are compared with the expected button value.
        EXPECT_EQ(recorder->shown()[0].flags & 0xF, c.buttons) << c.folder;
        EXPECT_EQ(listing(inside), before) << c.folder;
        // Container 1 was deleted above, so the working copy still holds one container after each
        // refusal.
        EXPECT_EQ(xml_nodes::children(dlg.copy().root(), "container").size(), 1u) << c.folder;
        EXPECT_EQ(engine_paths(), std::vector<std::string>{container(0)}) << c.folder;
    }

    // Yes: the folder is a container of the store again, with the others' files, and no
    // record names it as one that left.
    recorder->clear();
    recorder->answers().push_back(ID_YES);
    edit(&dlg, CContainerTab::FOLDER_ID)->setText(QString::fromStdString(path("disk1")));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(shown_ids(), std::vector<int>{TEXT_CONTAINER_LEFT_REUSE});
    // The yes answer sends new_container twice.
    EXPECT_EQ(commands(), (std::vector<std::string>{"new_container", "new_container"}));
    EXPECT_EQ(engine_paths(), (std::vector<std::string>{container(0), left}));
    // The only difference from container 0 is the user's note: the store's files were brought in
    // line and the note was kept.
    EXPECT_EQ(diff(container(0), left), "Only in " + left + ": stray note.txt\n");
    // The main store is the catalog's first.
    EXPECT_FALSE(StoreHandler::copy_left_store(StoreHandler::store_catalog(), 0, left));
}

TEST_F(StoreDialogsTest, ExistingContainerShowsItsFiguresAndIsRenamedOnlyWhenChanged) {
    ASSERT_EQ(DataMan::get_main_store(store_), 0);
    recorder->clear();
    // The engine's second container, whose figures the dialog must show.
    const xml::node* c = xml_nodes::children(engine_store(), "container").at(1);
    {
        // Index 1 opens the existing second container; the block destroys this dialog before the
        // next one is opened.
        CContainerDlg dlg(nullptr, store_, 1, false, seams.bundle());
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cofferette Store - Container [1]"));
        EXPECT_EQ(edit(&dlg, CContainerTab::FOLDER_ID)->text().toStdString(), path("disk1"));
        // For an existing container the folder cannot be edited and Browse is hidden.
        EXPECT_TRUE(edit(&dlg, CContainerTab::FOLDER_ID)->isReadOnly());
        EXPECT_FALSE(button(&dlg, CContainerTab::BROWSE_ID)->isVisible());
        EXPECT_EQ(edit(&dlg, CContainerTab::FILES_ID)->text().toStdString(),
                  xml_nodes::child_text(c, "no_of_files"));
        // The drive size is the engine's drive_total_size with " MB" appended.
        EXPECT_EQ(edit(&dlg, CContainerTab::DRIVE_SIZE_ID)->text().toStdString(),
                  xml_nodes::child_text(c, "drive_total_size") + " MB");
        EXPECT_TRUE(edit(&dlg, CContainerTab::FREE_ID)->text().endsWith(QLatin1Char('%')));
        EXPECT_TRUE(edit(&dlg, CContainerTab::USED_ID)->text().endsWith(QStringLiteral(" MB")));
        EXPECT_FALSE(edit(&dlg, CContainerTab::NAME_ID)->isReadOnly());
        expect_accessible_names(dlg.container_page());
        button(&dlg, 1)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(commands().empty());
    }
    CContainerDlg dlg(nullptr, store_, 1, false, seams.bundle());
    dlg.show();
    edit(&dlg, CContainerTab::NAME_ID)->setText(QStringLiteral("usb copy"));
    button(&dlg, 1)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(commands(), std::vector<std::string>{"modify_container"});
    // The request names the container by its index "1".
    EXPECT_EQ(recorder->exchanges()[0].fields.at("container_id"), "1");
    EXPECT_EQ(recorder->exchanges()[0].fields.at("container_name"), "usb copy");
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::children(engine_store(), "container").at(1), "name"),
              "usb copy");

    // A refused rename keeps the dialog open with the name typed.
    recorder->clear();
    CContainerDlg refused(nullptr, store_, 1, false, seams.bundle());
    refused.show();
    // Gives container 1 in the working copy an id the engine does not know, so the rename is
    // refused with ENGINE_UNDEFINED_CONTAINER_ID.
    ASSERT_EQ(refused.copy().set_attr(0, "store/container[1]/__id__", "9"), 0);
    edit(&refused, CContainerTab::NAME_ID)->setText(QStringLiteral("gone"));
    button(&refused, 1)->click();
    EXPECT_TRUE(refused.isVisible());
    EXPECT_NE(refused.result(), QDialog::Accepted);
    EXPECT_EQ(shown_ids(), std::vector<int>{ENGINE_UNDEFINED_CONTAINER_ID});
    EXPECT_EQ(edit(&refused, CContainerTab::NAME_ID)->text(), QStringLiteral("gone"));
    // The engine still holds the name from the rename that succeeded.
    EXPECT_EQ(xml_nodes::child_text(xml_nodes::children(engine_store(), "container").at(1), "name"),
              "usb copy");
}

TEST_F(StoreDialogsTest, WithoutTheAdministratorRightAllIsReadOnlyAndTheEngineRefusesACraftedRequest) {
    // Removes the right and logs in again, so the client holds the changed right before the dialog
    // opens.
    set_alice_admin(false);
    auto dlg = open_store();
    EXPECT_TRUE(dlg->read_only());
    EXPECT_TRUE(edit(dlg.get(), CStoreTab::NAME_ID)->isReadOnly());
    EXPECT_FALSE(button(dlg.get(), CStoreTab::NEW_ID)->isEnabled());
    select(*dlg, QString::fromStdString(path("disk1")));
    EXPECT_FALSE(button(dlg.get(), CStoreTab::PRIMARY_ID)->isEnabled());
    EXPECT_FALSE(button(dlg.get(), CStoreTab::DELETE_ID)->isEnabled());
    // The figures stay there to be read.
    EXPECT_TRUE(button(dlg.get(), CStoreTab::PROPERTIES_ID)->isEnabled());
    // Properties opens the container dialog as a modal, in which the name cannot be edited either.
    uitest::with_modal([&] { button(dlg.get(), CStoreTab::PROPERTIES_ID)->click(); },
                       [&](QWidget* modal) {
                           EXPECT_TRUE(edit(modal, CContainerTab::NAME_ID)->isReadOnly());
                           // OK only closes it.
                           button(modal, 1)->click();
                           EXPECT_EQ(static_cast<QDialog*>(modal)->result(), QDialog::Accepted);
                           if (modal->isVisible()) static_cast<QDialog*>(modal)->reject();
                       });
    // The buttons' handlers refuse as well, and OK sends nothing.
    dlg->store_page()->on_set_as_primary();
    dlg->store_page()->on_delete();
    dlg->store_page()->on_new();
    button(dlg.get(), 1)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(seams.messages.calls.empty());

    // A request made by hand reaches the engine, which refuses it.
    xml request, response;
    ASSERT_EQ(new_request(request, "modify_store"), 0);
    ASSERT_EQ(request.set_text(0, "Envelope/Body/modify_store/store_id", "00"), 0);
    ASSERT_EQ(request.set_text(0, "Envelope/Body/modify_store/store_name", "crafted"), 0);
    // send_request returns 1 when the engine refuses, and the last error gives the reason.
    EXPECT_EQ(send_request(request, response, nullptr), 1);
    EXPECT_EQ(get_last_error(), ENGINE_NO_RIGHT);
    (void)release_request(request, response);
    // The recorder lists the refused request as well.
    EXPECT_EQ(commands(), std::vector<std::string>{"modify_store"});
    EXPECT_NE(xml_nodes::child_text(engine_store(), "name"), "crafted");
}

// The two containers' folders differ only in their last letter: the list must show that
// letter, and give the whole path to the tip and the accessibility tree. The store's size
// is named for what it is, its capacity, with the meaning beside it.
TEST_F(StoreDialogsTest, ContainerPathsKeepTheirEndsAndTheCapacityIsNamed) {
    auto dlg = open_store();
    CSelKeepListCtrl* list = dlg->store_page()->list();
    // No row is selected or current, so the two rows are drawn alike and the grabbed cells can
    // differ only by their text.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Long enough to be cut in a column of its first width.
    ASSERT_GT(list->fontMetrics().horizontalAdvance(list->topLevelItem(0)->text(1)), list->columnWidth(1));
    QImage cells[2];
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        // The tooltip and the accessible description give the full container path, the chosen
        // folder plus CONTAINER_FOLDER_NAME, while the cell shows the shorter label.
        const std::string whole = path("disk" + std::to_string(row)) + "/" + CONTAINER_FOLDER_NAME;
        EXPECT_EQ(item->toolTip(1).toStdString(), whole);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->tableInterface(), nullptr);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Description).toStdString(), whole);
        const QRect rect = list->visualItemRect(item);
        // The cell's rectangle in viewport coordinates: from the left edge of column 1 as the
        // header places it, with the row's top and height.
        const QRect in_column(list->header()->sectionViewportPosition(1), rect.top(), list->columnWidth(1),
                              rect.height());
        cells[row] = list->viewport()->grab(in_column).toImage();
    }
    // Since the two paths differ only in their last letter, the images can differ only if the
    // shortened text keeps its end.
    EXPECT_NE(cells[0], cells[1]) << "the two folders look the same in the list";

    QLineEdit* size = edit(dlg.get(), CStoreTab::SIZE_ID);
    // The capacity label is found by its text id.
    auto* label = uitest::control<QLabel>(dlg.get(), TEXT_STORE_CAPACITY_LABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), size);
    EXPECT_EQ(label->text(), QStringLiteral("Capacity"));
    EXPECT_EQ(size->accessibleName(), QStringLiteral("Capacity"));
    EXPECT_EQ(size->toolTip(), qtr(TEXT_STORE_CAPACITY_MEANING));
    EXPECT_EQ(size->accessibleDescription(), qtr(TEXT_STORE_CAPACITY_MEANING));
    // After switching to Hungarian and sending LanguageChange to the page, the label and the
    // description must be the translated texts.
    tr_set_language(LANG_HUNGARIAN);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(dlg->store_page(), &change);
    EXPECT_EQ(label->text(), qtr(TEXT_STORE_CAPACITY_LABEL));
    EXPECT_EQ(size->accessibleDescription(), qtr(TEXT_STORE_CAPACITY_MEANING));
}

// The list's Size column shows what each container holds, as its Properties do: the engine
// keeps no size of a container's own.
TEST_F(StoreDialogsTest, TheSizeColumnShowsWhatEachContainerHolds) {
    auto dlg = open_store();
    // The engine's containers, in the same order as the list's rows.
    const auto containers = xml_nodes::children(engine_store(), "container");
    CSelKeepListCtrl* list = dlg->store_page()->list();
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(containers.size()));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // A "0" is put in front so that an empty or missing field parses as 0 instead of making
        // std::stoll throw: "" becomes "0", and "12" becomes "012", which is 12.
        const std::string used = store_figures::used_size_text(
            std::stoll("0" + xml_nodes::child_text(containers[i], "used_size")),
            std::stoll("0" + xml_nodes::child_text(containers[i], "undersize")));
        EXPECT_FALSE(used.empty()) << "a store with a catalog holds something";
        // Column 2 must hold the same text that used_size_text gives for this container's figures.
        EXPECT_EQ(list->topLevelItem(i)->text(2).toStdString(), used) << i;
    }
}

// Opened as the program opens it, without a size of the caller's, the dialog has room for
// its page: no side button is squeezed below its height, in any language.
TEST_F(StoreDialogsTest, AsOpenedTheSideButtonsKeepTheirHeight) {
    for (const auto& language : uitest::kLanguages) {
        // Names the language in every failure inside the loop.
        SCOPED_TRACE(language.name);
        tr_set_language(language.lang);
        auto dlg = open_store();
        for (int id :
             {CStoreTab::NEW_ID, CStoreTab::PRIMARY_ID, CStoreTab::DELETE_ID, CStoreTab::PROPERTIES_ID})
            EXPECT_GE(button(dlg.get(), id)->height(), button(dlg.get(), id)->sizeHint().height()) << id;
        uitest::grab_to_png(dlg.get(),
                            QStringLiteral("store-as-opened-%1").arg(QLatin1String(language.name)));
        // Rejected to close the dialog; the unique_ptr then deletes it at the end of the
        // iteration.
        dlg->reject();
    }
    tr_set_language(LANG_ENGLISH);
}

TEST_F(StoreDialogsTest, PicturesOfBothDialogsInFourLanguages) {
    // Names are set so that the pictures show them, and container 1 can be selected by its new
    // name as its label.
    ASSERT_EQ(DataMan::modify_store("00", "Family papers"), 0);
    ASSERT_EQ(DataMan::modify_container("00", "1", "USB stick"), 0);
    recorder->clear();
    const struct {
        int language;
        const char* suffix;
    } languages[] = {
        {LANG_ENGLISH, "-en"}, {LANG_HUNGARIAN, "-hu"}, {LANG_ITALIAN, "-it"}, {LANG_CZECH, "-cs"}};
    for (const auto& [language, tag] : languages) {
        tr_set_language(language);
        const QString suffix = QString::fromLatin1(tag);
        auto dlg = open_store();
        select(*dlg, QStringLiteral("USB stick"));
        // The dialog's size hint, widened to at least 520 pixels.
        dlg->resize(dlg->sizeHint().expandedTo(QSize(520, 0)));
        uitest::grab_to_png(dlg.get(), QStringLiteral("store") + suffix);
        expect_accessible_names(dlg->store_page());

        // Opened on the store dialog's working copy with index 1, the renamed container.
        CContainerDlg existing(dlg.get(), dlg->copy(), 1, false, seams.bundle());
        existing.show();
        uitest::grab_to_png(&existing, QStringLiteral("container") + suffix);
        expect_accessible_names(existing.container_page());

        // Index -1 gives the dialog for a new container, with a folder typed so the picture shows
        // a filled field.
        CContainerDlg fresh(dlg.get(), dlg->copy(), -1, false, seams.bundle());
        fresh.show();
        edit(&fresh, CContainerTab::FOLDER_ID)->setText(QString::fromStdString(path("disk2")));
        uitest::grab_to_png(&fresh, QStringLiteral("container-new") + suffix);
        expect_accessible_names(fresh.container_page());
        // The note names the buttons as the dialog labels them.
        const auto* note = fresh.findChild<QLabel*>(QString::number(TEXT_NEW_CONTAINER_AT_ONCE));
        ASSERT_NE(note, nullptr);
        for (const QPushButton* button : {fresh.ok_button(), fresh.cancel_button()})
            EXPECT_TRUE(note->text().contains(QString(button->text()).remove(QLatin1Char('&'))))
                << tag << ' ' << button->text().toStdString();
        dlg->reject();
    }
}

// The figures as the dialogs write them.
TEST(StoreFigures, TextsOfTheFigures) {
    using namespace store_figures;
    // 1048576 bytes is one MB, so undersize is counted in bytes while the other figures are whole
    // MB.
    const int64_t MB = 1048576;
    const struct {
        int64_t free_mb, undersize, size_mb;
        std::string text;
    } free_cases[] = {
        {50, 0, 100, "50%"},
        {50, 3 * MB + 5, 100, "47%"},
        {1, 0, 3, "33%"},
        {100, 0, 0, ""},  // no size: no share of it
    };
    for (const auto& c : free_cases)
        EXPECT_EQ(store_free_text(c.free_mb, c.undersize, c.size_mb), c.text) << c.size_mb;
    EXPECT_EQ(drive_free_text(25, 100), "25%");
    // A zero free figure or a zero drive size gives no text at all.
    EXPECT_EQ(drive_free_text(0, 100), "");
    EXPECT_EQ(drive_free_text(25, 0), "");
    const struct {
        int64_t used_mb, undersize;
        std::string text;
    } used_cases[] = {
        {0, 5000, "0.1 MB"}, {0, 20000, "0.0 MB"}, {0, 0, ""}, {3, MB / 2, "3.5 MB"}, {2, 0, "2.0 MB"},
    };
    for (const auto& c : used_cases) EXPECT_EQ(used_size_text(c.used_mb, c.undersize), c.text) << c.undersize;
    EXPECT_EQ(mb_text(0), "");
    EXPECT_EQ(mb_text(640), "640 MB");
    DataMan::ContainerView sized;
    sized.container_size = 640;
    sized.used_size = 3;
    // With a size of its own the container shows it in MB; at 0 the text falls back to the used
    // size, 3 MB written as "3.0 MB".
    EXPECT_EQ(container_size_text(sized), "640 MB");
    sized.container_size = 0;
    EXPECT_EQ(container_size_text(sized), "3.0 MB");
    const std::string usb = std::string("/media/usb/") + CONTAINER_FOLDER_NAME;
    // The container folder's name, with or without a trailing slash, is dropped to give the folder
    // that was chosen; a container directly under the root leaves "/".
    EXPECT_EQ(chosen_folder(usb), "/media/usb");
    EXPECT_EQ(chosen_folder(usb + "/"), "/media/usb");
    EXPECT_EQ(chosen_folder(std::string("/") + CONTAINER_FOLDER_NAME), "/");
    // A name the engine would cut inside a character is cut before it instead.
    const std::string accents(40, 'a');
    // 40 bytes plus three two-byte sequences is 46 bytes, under the limit of 64, so the name comes
    // back unchanged.
    EXPECT_EQ(name_within(accents + "\xc5\x91\xc5\x91\xc5\x91", 64), accents + "\xc5\x91\xc5\x91\xc5\x91");
    std::string long_name;
    // Each repeat is two bytes, so 64 falls between two sequences and exactly 64 bytes are kept.
    for (int i = 0; i < 40; ++i) long_name += "\xc5\x91";  // 80 bytes
    EXPECT_EQ(name_within(long_name, 64).size(), 64u);
    // 63 bytes plus a two-byte sequence makes 65; cutting at 64 would split the sequence, so the
    // whole sequence is dropped and 63 bytes remain.
    EXPECT_EQ(name_within(std::string(63, 'a') + "\xc5\x91", 64), std::string(63, 'a'));
}

}  // namespace
