// The password file dialog on a real store: a new record becomes a "password_file" pack;
// an opened one sends a rename for a title-only edit, nothing without a change, a
// replacement with an empty expiry when the date is cleared; a failed send keeps what the
// user typed; the record's document is never left on disk.
#include "tests/ui/main_frame_fixture.h"

#include "client/coffer_key_holder.h"
#include "client/pack_requests.h"
#include "client/password_file_pack.h"
#include "client/request.h"
#include "client/selections.h"
#include "codec/document_file.h"
#include "codec/pack_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/translation.h"
#include "core/xml_nodes.h"
#include "tests/support/command_runner.h"
#include "ui/dialogs/CPasswordFileDlg.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/dataman_text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using DataMan::PASSWORD_FILE_MEMBER;
using DataMan::PASSWORD_FILE_ROOT;
using uitest::control;
using uitest::MainFrameTest;

// The values one test types into the dialog; brace lists fill them in declaration order (title,
// user name, password, passphrase, expiry, notes), so {{}, "anna", ...} leaves the title empty.
struct Typed {
    QString title, user_name, password, passphrase;
    QDate expiry;  // null: no date
    QString notes;
};

// Sets every field, empty ones included, so a later call replaces all text from an earlier one
// rather than adding to it; the check box and the date edit share EXPIRY_ID and are fetched as
// different widget types.
void type_into(CPasswordFileDlg* d, const Typed& t) {
    control<QLineEdit>(d, CPasswordFileDlg::TITLE_ID)->setText(t.title);
    control<QLineEdit>(d, CPasswordFileDlg::USER_NAME_ID)->setText(t.user_name);
    control<QLineEdit>(d, CPasswordFileDlg::PASSWORD_ID)->setText(t.password);
    control<QLineEdit>(d, CPasswordFileDlg::PASSPHRASE_ID)->setText(t.passphrase);
    control<QCheckBox>(d, CPasswordFileDlg::EXPIRY_ID)->setChecked(t.expiry.isValid());
    // The date edit is touched only for a valid date, so an empty expiry just unchecks the box and
    // leaves the previous date in the edit.
    if (t.expiry.isValid()) control<QDateEdit>(d, CPasswordFileDlg::EXPIRY_ID)->setDate(t.expiry);
    control<QPlainTextEdit>(d, CPasswordFileDlg::NOTES_ID)->setPlainText(t.notes);
}

// Every "password_file.xml" under the folder.
std::vector<std::string> documents_under(const std::string& folder) {
    // Collects full paths, at any depth, of files named PASSWORD_FILE_MEMBER.
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code constructor a folder that cannot be opened gives an iterator equal to
    // the end one, so the result is an empty list rather than an exception.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         ++it)
        if (it->path().filename() == PASSWORD_FILE_MEMBER) out.push_back(it->path().string());
    return out;
}

// Adds counters over the recorded exchanges and the message seam, and helpers that store a record,
// reopen it from the list and read it back from the store.
class PasswordFileTest : public MainFrameTest {
protected:
    // Counts exchanges with exactly this command name since the last recorder->clear(); the tests
    // clear before each step, so a count belongs to that step alone.
    int sent(const std::string& command) const {
        int n = 0;
        for (const auto& e : recorder->exchanges()) n += e.command == command;
        return n;
    }
    // Counts shown messages with this text id over every call in seams.messages, which this file
    // never clears, so an expected 1 means shown once in the test so far.
    int shown(int text_id) const {
        int n = 0;
        for (const auto& c : seams.messages.calls) n += c.text_id == text_id;
        return n;
    }

    // No document of a record anywhere: the test's folder holds the temporary folder and
    // the containers.
    void expect_no_document_on_disk() {
        EXPECT_EQ(documents_under(root()), std::vector<std::string>{});
        std::string temp;
        // The temporary folder reported by get_temp_dir is searched as well; the ASSERT ends the
        // helper if that folder cannot be found.
        ASSERT_EQ(get_temp_dir(temp), 0);
        EXPECT_EQ(documents_under(temp), std::vector<std::string>{});
    }

    // The record stored in the pack of the title, read back through the client.
    std::map<std::string, std::optional<std::string>> stored_record(const std::string& title) {
        // Finds the pack by title in the pack list, fetches its file, decrypts it with the
        // unmasked coffer key, parses the record and returns five fields, each as its text or
        // nullopt when the element is absent.
        login_again();
        int count = 0;
        EXPECT_EQ(DataMan::get_pack_count(count), 0);
        std::string id, subtype;
        for (int i = 0; i < count; ++i) {
            // A nonzero open_entry skips the entry, and close_entry runs only after a successful
            // open; with duplicate titles the last match wins.
            if (DataMan::open_entry(i)) continue;
            if (dm_text(&DataMan::get_entry_title) == title) {
                id = dm_text(&DataMan::get_entry_pack_id);
                subtype = dm_text(&DataMan::get_entry_pack_subtype);
            }
            DataMan::close_entry();
        }
        // When no title matches, id and subtype stay empty and this expectation fails.
        EXPECT_EQ(subtype, "password_file") << title;
        std::string fetched;
        EXPECT_EQ(DataMan::get_pack_by_id(id, fetched), 0);
        Secret key;
        EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
        const std::string out = path("read-back");
        PackFile pack;
        std::string first;
        // The fetched file is removed right after extraction and the extraction folder after
        // parsing, so reading back leaves no record on disk for expect_no_document_on_disk to
        // find.
        EXPECT_EQ(pack.extract(fetched, out, key.str(), nullptr, &first), 0);
        fs::remove(fetched);
        EXPECT_EQ(fs::path(first).filename().string(), PASSWORD_FILE_MEMBER);
        xml doc;
        EXPECT_EQ(DataMan::take_password_file(first, doc), 0);
        fs::remove_all(out);
        // nullopt keeps an absent element apart from an empty one: the tests compare with "" where
        // the element must exist but be empty, and use value_or("") where either is accepted.
        std::map<std::string, std::optional<std::string>> fields;
        for (const char* name : {"user_name", "password", "passphrase", "expiry_date", "notes"}) {
            const xml::node* n = doc.root() ? xml_nodes::child(doc.root(), name) : nullptr;
            fields[name] = n ? std::optional<std::string>(xml_nodes::text_of(n)) : std::nullopt;
        }
        return fields;
    }

    // Stores a new record through the dialog.
    void store_new(const Typed& t) {
        // Builds an empty document under the record root and calls accept directly without showing
        // the dialog, so the same checks and sending run as for the user's OK; Accepted means the
        // record was stored.
        xml doc;
        ASSERT_EQ(doc.create(nullptr, PASSWORD_FILE_ROOT), 0);
        CPasswordFileDlg d(frame.get(), doc, seams.bundle());
        ASSERT_TRUE(d.is_new_record());
        type_into(&d, t);
        d.accept();
        ASSERT_EQ(d.result(), QDialog::Accepted);
    }

    // Opens the pack's record from the list and runs act on the dialog.
    void open_record(const QString& title, const std::function<void(CPasswordFileDlg*)>& act) {
        // PACK_OPEN acts on the selected row, so the row is selected first; a failing ASSERT
        // inside a lambda only returns from that lambda.
        select_row(title);
        uitest::with_modal([&] { ASSERT_TRUE(frame->run_command(cmd::PACK_OPEN)); },
                           [&](QWidget* modal) {
                               auto* d = dynamic_cast<CPasswordFileDlg*>(modal);
                               ASSERT_NE(d, nullptr);
                               act(d);
                           });
    }
};

TEST_F(PasswordFileTest, ANewRecordBecomesAPasswordFilePack) {
    open_frame();
    ASSERT_TRUE(enabled(cmd::NEW_PASSWORD_FILE));
    // Clearing here leaves only the exchanges of this dialog to count.
    recorder->clear();
    uitest::with_modal(
        [&] { frame->run_command(cmd::NEW_PASSWORD_FILE); },
        [&](QWidget* modal) {
            auto* d = dynamic_cast<CPasswordFileDlg*>(modal);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->is_new_record());
            EXPECT_FALSE(control<QCheckBox>(d, CPasswordFileDlg::EXPIRY_ID)->isChecked())
                << "no date unless the record has one";
            // The two refusals keep the dialog and everything typed.
            type_into(d, {{}, "anna", "s3cr3t ÁÉ", {}, {}, {}});
            d->accept();
            EXPECT_EQ(shown(CPasswordFileDlg::TITLE_MANDATORY_ID), 1);
            type_into(d, {"Bank", "anna", {}, {}, {}, {}});
            d->accept();
            EXPECT_EQ(shown(CPasswordFileDlg::SECRET_MANDATORY_ID), 1);
            // Still visible after two refused accepts: a refusal keeps the dialog open.
            EXPECT_TRUE(d->isVisible());
            type_into(
                d, {"Bank", "anna", "s3cr3t ÁÉ", {}, QDate(2027, 3, 31), "PIN in the drawer\nsecond line"});
            uitest::grab_to_png(d, QStringLiteral("password-file-en"));
            d->accept();
        });
    // Three accepts but one new_pack: the refused attempts send nothing.
    EXPECT_EQ(sent("new_pack"), 1);
    for (const auto& e : recorder->exchanges()) {
        if (e.command != "new_pack") continue;
        EXPECT_EQ(e.fields.at("pack_subtype"), "password_file");
    }
    EXPECT_EQ(list_titles(), QStringList{"Bank"});
    expect_no_document_on_disk();

    auto record = stored_record("Bank");
    EXPECT_EQ(record["user_name"], "anna");
    EXPECT_EQ(record["password"], "s3cr3t ÁÉ");
    // The passphrase was typed empty; value_or accepts the element either missing or empty.
    EXPECT_EQ(record["passphrase"].value_or(""), "");
    // The chosen date is stored as midnight UTC, QDate(2027, 3, 31) becoming
    // "2027-03-31T00:00:00Z".
    EXPECT_EQ(record["expiry_date"], "2027-03-31T00:00:00Z");
    EXPECT_EQ(record["notes"], "PIN in the drawer\nsecond line");
}

TEST_F(PasswordFileTest, AnOpenedRecordSendsOnlyWhatChanged) {
    open_frame();
    store_new({"Mail", "bob", {}, "correct horse battery staple", QDate(2026, 12, 24), "notes"});
    // A record with only a passphrase is accepted too, since store_new asserts Accepted, so a
    // passphrase alone satisfies the secret rule.
    store_new({"Only a phrase", {}, {}, "just the phrase", {}, {}});
    ASSERT_EQ(list_titles().size(), 2);

    // A title-only edit: one rename, no replacement. The record left the disk before the
    // dialog showed it.
    recorder->clear();
    open_record("Mail", [&](CPasswordFileDlg* d) {
        EXPECT_FALSE(d->is_new_record());
        // Nothing under the test's folder while the dialog is open: the fetched record was read
        // and removed before display.
        EXPECT_EQ(documents_under(root()), std::vector<std::string>{});
        EXPECT_EQ(control<QLineEdit>(d, CPasswordFileDlg::TITLE_ID)->text().toStdString(), "Mail");
        EXPECT_EQ(control<QLineEdit>(d, CPasswordFileDlg::USER_NAME_ID)->text().toStdString(), "bob");
        EXPECT_TRUE(control<QCheckBox>(d, CPasswordFileDlg::EXPIRY_ID)->isChecked());
        EXPECT_EQ(control<QDateEdit>(d, CPasswordFileDlg::EXPIRY_ID)->date(), QDate(2026, 12, 24));
        control<QLineEdit>(d, CPasswordFileDlg::TITLE_ID)->setText(QStringLiteral("Mail (home)"));
        d->accept();
    });
    EXPECT_EQ(sent("rename_pack"), 1);
    EXPECT_EQ(sent("replace_pack"), 0);
    EXPECT_EQ(sent("new_pack"), 0);

    // No change: nothing sent beyond the fetch that opened it.
    recorder->clear();
    open_record("Mail (home)", [&](CPasswordFileDlg* d) { d->accept(); });
    // Accepting without a change leaves the single get_pack that opened the record.
    EXPECT_EQ(sent("get_pack"), 1);
    EXPECT_EQ(sent("rename_pack") + sent("replace_pack") + sent("new_pack"), 0);

    // The expiry date cleared: the pack is replaced and the record's date is empty.
    recorder->clear();
    open_record("Mail (home)", [&](CPasswordFileDlg* d) {
        // Only the expiry changes, so the pack is replaced and, with the title unchanged, no
        // rename is sent.
        control<QCheckBox>(d, CPasswordFileDlg::EXPIRY_ID)->setChecked(false);
        d->accept();
    });
    EXPECT_EQ(sent("replace_pack"), 1);
    EXPECT_EQ(sent("rename_pack"), 0);
    expect_no_document_on_disk();
    auto record = stored_record("Mail (home)");
    // Compared with "" rather than nullopt: the expiry element remains in the record, empty.
    EXPECT_EQ(record["expiry_date"], "");
    EXPECT_EQ(record["passphrase"], "correct horse battery staple");
    EXPECT_EQ(record["notes"], "notes");
    // The other record is read back unchanged.
    EXPECT_EQ(stored_record("Only a phrase")["passphrase"], "just the phrase");
}

// A record whose pack another session deleted meanwhile cannot be stored: the dialog
// stays open with what the user typed, and nothing is left on disk.
TEST_F(PasswordFileTest, AFailedSendKeepsTheDialogWithWhatWasTyped) {
    open_frame();
    store_new({"Shared", "carol", "pw-1", {}, {}, {}});
    recorder->clear();
    open_record("Shared", [&](CPasswordFileDlg* d) {
        control<QLineEdit>(d, CPasswordFileDlg::PASSWORD_ID)->setText(QStringLiteral("pw-2"));
        // The row is selected while the dialog is open to read the pack's id, which is deleted
        // straight through DataMan as another session would.
        select_row(QStringLiteral("Shared"));
        ASSERT_EQ(DataMan::delete_pack_by_id(dm_text(&DataMan::get_cur_pack_id)), 0);
        d->accept();
        // The accept fails: the result is not Accepted, the dialog stays visible and both typed
        // and loaded values remain.
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(control<QLineEdit>(d, CPasswordFileDlg::PASSWORD_ID)->text().toStdString(), "pw-2");
        EXPECT_EQ(control<QLineEdit>(d, CPasswordFileDlg::USER_NAME_ID)->text().toStdString(), "carol");
        expect_no_document_on_disk();
        // Rejecting closes the modal so with_modal can return.
        d->reject();
    });
    // Zero new_pack also shows the failed store is not turned into a new pack.
    EXPECT_EQ(sent("replace_pack") + sent("new_pack"), 0);
    expect_no_document_on_disk();
}

// Exporting a record gives the user a document they can read, not the wrapped file the
// pack holds.
TEST_F(PasswordFileTest, AnExportedRecordIsAReadableDocument) {
    open_frame();
    store_new({"Router", "admin", "r0uter-pw", {}, {}, "in the hall"});
    select_row(QStringLiteral("Router"));
    const std::string target = path("exported");
    fs::create_directories(target);
    // The export writes PASSWORD_FILE_MEMBER directly under the target folder; the password is
    // found there in plain text and the file parses with the record root.
    ASSERT_EQ(frame->export_pack(target), 0);
    const std::string exported = target + "/" + PASSWORD_FILE_MEMBER;
    std::string text;
    ASSERT_EQ(file_read_all(exported, text), 0);
    EXPECT_NE(text.find("r0uter-pw"), std::string::npos) << text;
    xml doc;
    ASSERT_EQ(doc.load(nullptr, exported.c_str()), 0);
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_STREQ(doc.root()->name, PASSWORD_FILE_ROOT);
    EXPECT_EQ(xml_nodes::child_text(doc.root(), "user_name"), "admin");
    EXPECT_EQ(xml_nodes::child_text(doc.root(), "notes"), "in the hall");
}

// The desktop's Export and `vault get` are one export: the same pack gives the same bytes,
// a password record and a plain file alike.
TEST_F(PasswordFileTest, ExportAndVaultGetWriteTheSameBytes) {
    open_frame();
    store_new({"Router", "admin", "r0uter-pw", {}, {}, "in the hall"});
    add_pack("plain.txt", "", "plain content");
    // Closing and reopening the window lists both packs from a fresh window before the exports.
    close_frame();
    open_frame();
    struct Case {
        const char* title;
        const char* member;
    };
    // Each case pairs a pack title with the file name its export writes.
    const Case cases[] = {{"Router", PASSWORD_FILE_MEMBER}, {"plain.txt", "plain.txt"}};
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        select_row(QString::fromUtf8(c.title));
        // Ids are taken from the selected row, so the tool below can name each pack the desktop
        // exported.
        ids.push_back(dm_text(&DataMan::get_cur_pack_id));
        const std::string target = path("desktop/" + ids.back());
        fs::create_directories(target);
        ASSERT_EQ(frame->export_pack(target), 0) << c.title << " " << get_last_error();
    }
    // The window is closed, the session logged out and the engine stopped, so the tool runs
    // against the container with no desktop session open.
    close_frame();
    DataMan::logout();
    DataMan::stop_engine();

    // The password file ends with a newline and is limited to owner read and write.
    testsupport::write_file(path("password"), std::string(testsupport::VAULT_PASSWORD) + "\n");
    fs::permissions(path("password"), fs::perms::owner_read | fs::perms::owner_write);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string target = path("tool/" + ids[i]);
        // Pack i is fetched into tool/<id> and its member compared byte for byte with the
        // desktop's copy in desktop/<id>.
        const testsupport::CommandRun got = testsupport::run_tool(
            "vault get " + ids[i] + " " + target + " --container " + container(0) + " --login " +
            testsupport::VAULT_LOGIN + " --password-file " + path("password"));
        ASSERT_EQ(got.exit_code, 0) << got.output;
        std::string desktop, tool;
        ASSERT_EQ(file_read_all(path("desktop/" + ids[i]) + "/" + cases[i].member, desktop), 0);
        ASSERT_EQ(file_read_all(target + "/" + cases[i].member, tool), 0) << got.output;
        EXPECT_EQ(tool, desktop) << cases[i].title;
    }
    // ids[0] is the "Router" record, so the tool's copy must contain the plain password as well.
    std::string record;
    ASSERT_EQ(file_read_all(path("tool/" + ids[0]) + "/" + PASSWORD_FILE_MEMBER, record), 0);
    EXPECT_NE(record.find("r0uter-pw"), std::string::npos) << "the tool's copy is the readable document";
}

TEST_F(PasswordFileTest, HungarianLooksAndAccessibleNames) {
    open_frame();
    tr_set_language(LANG_HUNGARIAN);
    xml doc;
    ASSERT_EQ(doc.create(nullptr, PASSWORD_FILE_ROOT), 0);
    // The dialog is built and filled but neither shown modally nor accepted, so nothing is stored.
    CPasswordFileDlg d(frame.get(), doc, seams.bundle());
    type_into(&d, {"Netbank", "kovacs.janos", "Jelszó-123", "hosszú titkos mondat", QDate(2027, 1, 15),
                   "A PIN-kód a fiókban van."});
    EXPECT_EQ(d.windowTitle().toStdString(), "A jelszófájl tartalma");
    const std::pair<int, const char*> names[] = {
        {CPasswordFileDlg::TITLE_ID, "Cím"},          {CPasswordFileDlg::USER_NAME_ID, "Felhasználónév"},
        {CPasswordFileDlg::PASSWORD_ID, "Jelszó"},    {CPasswordFileDlg::PASSPHRASE_ID, "Jelmondat"},
        {CPasswordFileDlg::NOTES_ID, "Megjegyzések"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(control<QWidget>(&d, id)->accessibleName().toStdString(), name) << id;
    // The check box and the date edit carry the same accessible name.
    EXPECT_EQ(control<QDateEdit>(&d, CPasswordFileDlg::EXPIRY_ID)->accessibleName().toStdString(),
              "Lejárat dátuma");
    EXPECT_EQ(control<QCheckBox>(&d, CPasswordFileDlg::EXPIRY_ID)->accessibleName().toStdString(),
              "Lejárat dátuma");
    // The typed password starts hidden.
    EXPECT_FALSE(control<CPasswordEdit>(&d, CPasswordFileDlg::PASSWORD_ID)->revealed());
    uitest::grab_to_png(&d, QStringLiteral("password-file-hu"));
}

}  // namespace
