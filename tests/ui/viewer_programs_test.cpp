// The program chooser and its "Commands" document, the command line editor, and the
// configured programs per extension.
#include "codec/settings.h"
#include "core/settings_store.h"
#include "core/shell_helpers.h"
#include "core/xml_document.h"
#include "platform/command_line.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CEditViewCommandDlg.h"
#include "ui/dialogs/CGetViewCommandDlg.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/extension_commands.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace {

// origin holds the entry's "default" child: in these tests "yes" marks a program offered by the
// desktop's associations and "1" marks one the user picked.
struct Entry {
    std::string name;
    std::string command_line;
    std::string origin;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(xml& doc) {
    std::vector<Entry> out;
    int n = 0;
    // A failed count yields an empty list rather than a partial one.
    if (doc.count(0, "commands/command", &n)) return out;
    for (int i = 0; i < n; ++i) {
        auto text = [&](const char* child) {
            std::optional<std::string> v;
            (void)doc.get_text_dup(0, xml::format_path("commands/command[%d]/%s", i, child).c_str(), v);
            // A missing child reads as an empty string, so a malformed entry still compares field
            // by field.
            return v.value_or("");
        };
        out.push_back({text("name"), text("command_line"), text("default")});
    }
    return out;
}

// Lets gtest print both sides of a failed Entry comparison.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.name << ", " << e.command_line << ", " << e.origin << "}";
}

class ViewerProgramsTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Two extensions share one command, so a dialog that merges them offers two programs, not
        // three.
        seams_.associations.commands = {
            {".txt", "mousepad %s"}, {".jpg", "/usr/bin/ristretto \"%s\""}, {".htm", "mousepad %s"}};
    }
    void TearDown() override {
        // One test installs an extension command provider; clearing it here keeps it from reaching
        // later tests.
        set_extension_command_provider(nullptr);
        TempDirTest::TearDown();
    }

    // A program file the user can pick.
    QString make_program(const std::string& name) {
        // A tiny shell script, executable by its owner only, so that a picker answer names an
        // existing runnable file.
        std::string p = path(name);
        testsupport::write_file(p, "#!/bin/sh\nexit 0\n");
        chmod(p.c_str(), 0700);
        return QString::fromStdString(p);
    }

    std::vector<Entry> stored() {
        xml doc;
        // A failed load, as when nothing was ever stored, gives an empty list.
        if (settings_load_xml(SETTING_COMMANDS, doc, "commands")) return {};
        return entries(doc);
    }

    void click(QWidget* dlg, int id) {
        // Besides the dialog's named ids, 1 accepts and 2 rejects, as the result checks in the
        // tests show.
        QTest::mouseClick(uitest::control<QPushButton>(dlg, id), Qt::LeftButton);
    }

    uitest::Seams seams_;
};

TEST_F(ViewerProgramsTest, DesktopProgramsAreOfferedOnceAndNeverStored) {
    CGetViewCommandDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Choose program"));
    // The dialog asks about a fixed list of eight extensions in this order. Only three have
    // commands, and the two that share one merge into a single entry.
    EXPECT_EQ(seams_.associations.asked,
              (std::vector<std::string>{".txt", ".htm", ".html", ".doc", ".xls", ".bmp", ".jpg", ".mp3"}));
    EXPECT_EQ(entries(dlg.document()),
              (std::vector<Entry>{{"mousepad", "mousepad %s", "yes"},
                                  {"ristretto", "/usr/bin/ristretto \"%s\"", "yes"}}));
    CSelKeepListCtrl* list = dlg.program_list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    EXPECT_EQ(dlg.command_line(), QStringLiteral("mousepad %s"));

    // Removing the selected row leaves the chosen command line as it was.
    click(&dlg, CGetViewCommandDlg::REMOVE_ID);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.command_line(), QStringLiteral("mousepad %s"));
    // Focusing the list does not select a row, so the chosen command line stays.
    list->setFocus();
    EXPECT_EQ(dlg.command_line(), QStringLiteral("mousepad %s"));

    // Row 0 is now the program that was second, so clicking it changes the command line.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_EQ(dlg.command_line(), QStringLiteral("/usr/bin/ristretto \"%s\""));

    click(&dlg, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.command_line(), QStringLiteral("/usr/bin/ristretto \"%s\""));
    EXPECT_TRUE(stored().empty());
    std::string raw;
    // A nonzero read means the setting was never written, not just written empty: offered programs
    // alone store nothing.
    EXPECT_NE(settings_store_read(nullptr, SETTING_COMMANDS, raw), 0);
}

TEST_F(ViewerProgramsTest, AddedProgramIsStoredOnceAndComesBack) {
    QString viewer = make_program("my viewer.sh");
    // The same program twice, a path that does not exist, then an empty answer, which cancels.
    // Only the first adds an entry.
    seams_.pickers.file_answers = {viewer, viewer, QString::fromStdString(path("missing")), QString()};
    CGetViewCommandDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    for (int i = 0; i < 4; ++i) click(&dlg, CGetViewCommandDlg::ADD_ID);
    EXPECT_EQ(seams_.pickers.file_calls, 4);
    // The program path and the placeholder are each quoted, so a path with a space stays one
    // argument.
    const std::string line = "\"" + viewer.toStdString() + "\" \"%s\"";
    std::vector<Entry> expected{{"mousepad", "mousepad %s", "yes"},
                                {"ristretto", "/usr/bin/ristretto \"%s\"", "yes"},
                                {"my viewer", line, "1"}};
    EXPECT_EQ(entries(dlg.document()), expected);
    EXPECT_EQ(dlg.program_list()->topLevelItemCount(), 3);
    // The shown name drops the ".sh" ending and keeps the space.
    EXPECT_EQ(dlg.program_list()->topLevelItem(2)->text(0), QStringLiteral("my viewer"));
    click(&dlg, 1);
    EXPECT_EQ(stored(), (std::vector<Entry>{{"my viewer", line, "1"}}));

    // The next time, the desktop's programs come first again and the user's stays.
    seams_.associations.commands.clear();
    CGetViewCommandDlg again(nullptr, seams_.bundle());
    again.init_dialog();
    EXPECT_EQ(entries(again.document()), (std::vector<Entry>{{"my viewer", line, "1"}}));
    // The returning user entry is chosen, like the first row in the other tests.
    EXPECT_EQ(again.command_line(), QString::fromStdString(line));
}

TEST_F(ViewerProgramsTest, RemovingEveryProgramKeepsTheEarlierStoredList) {
    QString viewer = make_program("viewer");
    seams_.pickers.file_answers = {viewer};
    {
        CGetViewCommandDlg dlg(nullptr, seams_.bundle());
        dlg.show();
        click(&dlg, CGetViewCommandDlg::ADD_ID);
        click(&dlg, 1);
    }
    std::vector<Entry> before = stored();
    ASSERT_EQ(before.size(), 1u);

    CGetViewCommandDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    CSelKeepListCtrl* list = dlg.program_list();
    // Each pass selects the current first row and removes it, until the list is empty.
    while (list->topLevelItemCount() > 0) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(0)).center());
        click(&dlg, CGetViewCommandDlg::REMOVE_ID);
    }
    EXPECT_TRUE(entries(dlg.document()).empty());
    click(&dlg, CGetViewCommandDlg::REMOVE_ID);  // nothing selected: nothing happens
    click(&dlg, 1);
    // Accepting with an empty list leaves the earlier stored list in place.
    EXPECT_EQ(stored(), before);
}

TEST_F(ViewerProgramsTest, CancelStoresNothing) {
    seams_.pickers.file_answers = {make_program("viewer")};
    CGetViewCommandDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    click(&dlg, CGetViewCommandDlg::ADD_ID);
    // The added program is in the dialog's document, yet rejecting writes nothing.
    EXPECT_EQ(entries(dlg.document()).size(), 3u);
    click(&dlg, 2);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    std::string raw;
    EXPECT_NE(settings_store_read(nullptr, SETTING_COMMANDS, raw), 0);
}

TEST_F(ViewerProgramsTest, EditChangesTheSelectedCommandLineInAModalRun) {
    CGetViewCommandDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    // The editor runs modally on the selected row, so with_modal reaches it from inside its loop.
    uitest::with_modal([&] { click(&dlg, CGetViewCommandDlg::EDIT_ID); },
                       [](QWidget* modal) {
                           EXPECT_EQ(modal->windowTitle(), QStringLiteral("Edit command line"));
                           auto* edit = uitest::control<QLineEdit>(modal, CEditViewCommandDlg::EDIT_ID);
                           ASSERT_NE(edit, nullptr);
                           EXPECT_EQ(edit->text(), QStringLiteral("mousepad %s"));
                           edit->selectAll();
                           QTest::keyClicks(edit, QStringLiteral("mousepad --new-window %s"));
                           // Return accepts, and the new text replaces the command line of entry
                           // 0, the selected row.
                           QTest::keyClick(edit, Qt::Key_Return);
                       });
    EXPECT_EQ(entries(dlg.document())[0].command_line, "mousepad --new-window %s");

    // Cancel in the editor changes nothing.
    uitest::with_modal([&] { click(&dlg, CGetViewCommandDlg::EDIT_ID); },
                       [](QWidget* modal) {
                           QTest::keyClicks(uitest::control<QLineEdit>(modal, CEditViewCommandDlg::EDIT_ID),
                                            QStringLiteral(" extra"));
                           // Escape rejects, so the typed " extra" is dropped.
                           QTest::keyClick(modal, Qt::Key_Escape);
                       });
    EXPECT_EQ(entries(dlg.document())[0].command_line, "mousepad --new-window %s");
}

TEST_F(ViewerProgramsTest, CommandLineOfAPickedProgramPassesItsPathWhole) {
    // Paths with a space, a quote, shell characters, a placeholder and a leading dash. Each must
    // come back as exactly one argument, unchanged.
    const char* const programs[] = {"/opt/viewer",       "/opt/my viewer",  "/opt/a\"b",
                                    "/opt/$HOME/`x`\\y", "/opt/100%s sure", "/opt/--help"};
    for (const char* program : programs) {
        QString line = CGetViewCommandDlg::command_line_for(QString::fromUtf8(program));
        std::vector<std::string> argv;
        ASSERT_TRUE(split_command_line(line.toStdString(), argv)) << program;
        substitute_file(argv, "/tmp/a file.txt");
        // Even "/opt/100%s sure" stays whole: only the quoted placeholder argument takes the file
        // name.
        EXPECT_EQ(argv, (std::vector<std::string>{program, "/tmp/a file.txt"})) << line.toStdString();
        // program_of recovers the picked path from the line command_line_for built.
        EXPECT_EQ(CGetViewCommandDlg::program_of(line), QString::fromUtf8(program));
    }
}

TEST_F(ViewerProgramsTest, ConfiguredExtensionCommandIsFoundFirst) {
    install_extension_command_provider();
    // The configured values use %1 or no placeholder at all.
    ASSERT_EQ(settings_set_string("txt", u"my-editor --view %1", extensions_key().c_str(), false), 0);
    ASSERT_EQ(settings_set_string("log", u"less", extensions_key().c_str(), false), 0);
    struct Case {
        const char* extension;
        const char* command;
    };
    const Case cases[] = {
        {".txt", "my-editor --view %s"}, {"txt", "my-editor --view %s"}, {"log", "less \"%s\""}};
    for (const Case& c : cases) {
        std::string command;
        EXPECT_EQ(find_open_command(command, c.extension), 0) << c.extension;
        EXPECT_EQ(command, c.command);
    }
    EXPECT_EQ(configured_extension_command("9z"), "");  // cannot name a value
    // An extension with nothing configured gives no command.
    EXPECT_EQ(configured_extension_command("pdf"), "");
    EXPECT_EQ(extensions_key(), "Software\\Quillmark\\Cofferette\\Extensions");
}

// The warning above the list makes the dialog taller: the list, its buttons and the hint below
// them each keep their own place, none drawn over another.
TEST_F(ViewerProgramsTest, AWarningAboveTheListPushesTheRestDown) {
    // Both warning kinds are checked; only the running-file one is also saved as a picture.
    for (const bool untyped : {false, true}) {
        CGetViewCommandDlg dlg(nullptr, seams_.bundle());
        if (untyped)
            dlg.set_untyped_file(QStringLiteral("notes"));
        else
            dlg.set_running_file(QStringLiteral("tool.jar"));
        dlg.show();
        if (!untyped) uitest::grab_to_png(&dlg, QStringLiteral("viewer-programs-warning"));
        EXPECT_EQ(uitest::clipped_texts(&dlg), std::vector<std::string>{}) << untyped;
        const QRect list = dlg.program_list()->geometry();
        const QRect add = uitest::control<QPushButton>(&dlg, CGetViewCommandDlg::ADD_ID)->geometry();
        // The hint's parent is measured, so the whole box around the hint must sit below the
        // buttons.
        const QWidget* hint = uitest::control<QLabel>(&dlg, TEXT_CHOOSE_HINT)->parentWidget();
        // Top to bottom, list, buttons and hint box must follow each other without overlapping,
        // and the hint box must end inside the dialog.
        EXPECT_LE(list.bottom(), add.top()) << untyped;
        EXPECT_LE(add.bottom(), hint->geometry().top()) << untyped;
        EXPECT_LE(hint->geometry().bottom(), dlg.height()) << untyped;
    }
}

TEST_F(ViewerProgramsTest, PicturesInEachScheme) {
    for (const uitest::SchemeName& s : uitest::kSchemes) {
        // Each scheme is applied before the dialog is made, so the dialog is built and drawn in
        // that scheme.
        CColorizedTheme2005::current().apply(s.scheme);
        CGetViewCommandDlg dlg(nullptr, seams_.bundle());
        dlg.show();
        uitest::grab_to_png(&dlg, QStringLiteral("viewer-programs-") + QLatin1String(s.name));
        EXPECT_EQ(uitest::clipped_texts(&dlg), std::vector<std::string>{}) << s.name;
        // The desktop's two programs, the first chosen.
        CSelKeepListCtrl* list = dlg.program_list();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("mousepad"));
        EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("ristretto"));
        EXPECT_TRUE(list->topLevelItem(0)->isSelected());

        CEditViewCommandDlg editor(QStringLiteral("mousepad %s"));
        editor.show();
        uitest::grab_to_png(&editor, QStringLiteral("edit-command-line-") + QLatin1String(s.name));
        EXPECT_EQ(uitest::clipped_texts(&editor), std::vector<std::string>{}) << s.name;
        // The editor is expected to hold a single line edit, and it opens with the text it was
        // given.
        const QList<QLineEdit*> lines = editor.findChildren<QLineEdit*>();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]->text(), QStringLiteral("mousepad %s"));
    }
    // Scheme 0, the first in kSchemes, is applied again so later tests do not draw in the last
    // scheme of the loop.
    CColorizedTheme2005::current().apply(0);
}

}  // namespace
