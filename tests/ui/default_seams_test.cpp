// The real seams: Qt's message box and folder dialog, the system's process runner and
// file associations.
#include "client/local_sources.h"
#include "core/error_codes.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/dialogs/pack_build.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/ui_seams.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the default UI seams against real Qt widgets: the message box, the folder and file
// pickers, the process runner and the clock. Each dialog test drives a modal through
// uitest::with_modal. Its first lambda opens the dialog, and its second receives the modal widget
// to inspect it and close it, so the opening call returns and its result can be checked. Language
// tests switch the shared translation with tr_set_language and put the saved language back at the
// end. The picker tests run under TempDirTest's temporary root and check the folder the picker
// remembers from one instance to the next.
TEST(DefaultSeams, MessageBoxShowsTheTextOfItsIdAndAnswersTheButton) {
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton press;
        int answer;
        QMessageBox::Icon icon;
    };
    // Each case pairs a button set and icon flag with the Qt button to press, the id the seam must
    // return for it and the icon Qt must show; e.g. MB_OKCANCEL | MB_ICONWARNING with Cancel
    // pressed must give ID_CANCEL and QMessageBox::Warning.
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, ID_NO, QMessageBox::Question},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, ID_YES, QMessageBox::Question},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Cancel, ID_CANCEL, QMessageBox::Warning},
        {MB_OK | MB_ICONERROR, QMessageBox::Ok, ID_OK, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        int answer = 0;
        uitest::with_modal(
            [&] {
                // ERR_DIR_NOT_EXIST is filled with the one argument "/data"; the text checked
                // below is the English one, so the language in force here must be English.
                answer = default_seams().messages->show(nullptr, ERR_DIR_NOT_EXIST, {QStringLiteral("/data")},
                                                        c.flags);
            },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QStringLiteral("Directory /data not exist."));
                EXPECT_EQ(box->icon(), c.icon);
                // Clicking the button closes the box, which lets show return the id mapped from
                // that button into answer.
                box->button(c.press)->click();
            });
        // Checked only after with_modal has returned, that is, once the box is gone and show has
        // given its answer.
        EXPECT_EQ(answer, c.answer);
    }
}

// The buttons' texts of a box the real seam shows, without their mnemonic marks.
QStringList message_box_buttons(unsigned flags) {
    QStringList texts;
    // No arguments are filled in and the answer is dropped: only the buttons of the box matter
    // here.
    uitest::with_modal([&] { (void)default_seams().messages->show(nullptr, ERR_DIR_NOT_EXIST, {}, flags); },
                       [&](QWidget* modal) {
                           auto* box = qobject_cast<QMessageBox*>(modal);
                           ASSERT_NE(box, nullptr);
                           // The '&' marks the mnemonic letter; removing it lets "&Yes" compare
                           // equal to "Yes".
                           for (QAbstractButton* button : box->buttons())
                               texts << button->text().remove(QLatin1Char('&'));
                           // reject closes the box without choosing a button, so show returns and
                           // with_modal can finish.
                           box->reject();
                       });
    return texts;
}

// Switches to each non-English language and gathers every button text that Qt shows in message
// boxes of all six button sets and in the folder picker. None of them may be an English word
// unless the language spells that word the same way.
TEST(DefaultSeams, QtsOwnButtonsSpeakTheCurrentLanguage) {
    const unsigned every_set[] = {MB_OK,          MB_OKCANCEL, MB_ABORTRETRYIGNORE,
                                  MB_YESNOCANCEL, MB_YESNO,    MB_RETRYCANCEL};
    // The English texts of Qt's own buttons. A shown text found here is untranslated unless the
    // case's same_word holds it; e.g. Italian "No" passes, but a Hungarian "Cancel" fails.
    const QStringList english = {QStringLiteral("Yes"),    QStringLiteral("No"),    QStringLiteral("OK"),
                                 QStringLiteral("Cancel"), QStringLiteral("Retry"), QStringLiteral("Ignore"),
                                 QStringLiteral("Abort"),  QStringLiteral("Open"),  QStringLiteral("Save"),
                                 QStringLiteral("Choose")};
    struct Case {
        unsigned language;
        const char* name;
        QStringList same_word;  // English words the language writes the same way
    };
    const Case cases[] = {
        {LANG_HUNGARIAN, "hu", {QStringLiteral("OK")}},
        {LANG_ITALIAN, "it", {QStringLiteral("OK"), QStringLiteral("No")}},
        {LANG_CZECH, "cs", {QStringLiteral("OK")}},
    };
    // The language is global state; saving it lets the test restore whatever was set before it
    // ran.
    const unsigned saved = tr_get_language();
    for (const Case& c : cases) {
        tr_set_language(c.language);
        QStringList shown;
        for (unsigned flags : every_set) shown << message_box_buttons(flags);
        // The folder picker's own buttons come from Qt as well.
        CFolderDialog picker(QStringLiteral("Pick a folder"), QString(), nullptr, 0);
        // The picker's result is dropped: it is opened only to read its buttons, then rejected.
        uitest::with_modal([&] { (void)picker.do_modal(); },
                           [&](QWidget* modal) {
                               // The picture is named per language, e.g. folder-picker-hu.
                               uitest::grab_to_png(
                                   modal, QStringLiteral("folder-picker-%1").arg(QLatin1String(c.name)));
                               for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
                                   if (button->isVisible()) shown << button->text().remove(QLatin1Char('&'));
                               qobject_cast<QDialog*>(modal)->reject();
                           });
        // A text passes when it is not one of the English words, or when it is one the language
        // shares.
        for (const QString& text : shown)
            EXPECT_TRUE(!english.contains(text) || c.same_word.contains(text))
                << c.name << ": a button reads \"" << text.toStdString() << "\"";
    }
    // Back in English, Qt's English texts again.
    tr_set_language(LANG_ENGLISH);
    // Sorting removes the dependence on the order in which the style lays the buttons out.
    QStringList back = message_box_buttons(MB_ABORTRETRYIGNORE);
    back.sort();
    // After sorting, the three texts join to "Abort,Ignore,Retry".
    EXPECT_EQ(back.join(QLatin1Char(',')).toStdString(), "Abort,Ignore,Retry");
    tr_set_language(saved);
}

// Saves a picture of an abort/retry/ignore warning box in English and in Hungarian, named
// message-box-abort-retry-ignore-en and -hu; the test asserts nothing about the box itself.
TEST(DefaultSeams, MessageBoxPicturesInEnglishAndHungarian) {
    const unsigned saved = tr_get_language();
    for (auto [language, name] : {std::pair{LANG_ENGLISH, "en"}, std::pair{LANG_HUNGARIAN, "hu"}}) {
        tr_set_language(language);
        uitest::with_modal(
            [&] {
                (void)default_seams().messages->show(nullptr, ERR_DIR_NOT_EXIST, {QStringLiteral("/data")},
                                                     MB_ABORTRETRYIGNORE | MB_ICONWARNING);
            },
            [&](QWidget* modal) {
                uitest::grab_to_png(
                    modal, QStringLiteral("message-box-abort-retry-ignore-%1").arg(QLatin1String(name)));
                qobject_cast<QMessageBox*>(modal)->reject();
            });
    }
    tr_set_language(saved);
}

// Messages as the user reads them in each language: a link given on its own whose target
// went is named as such, and Help without a browser says why and where the page is.
TEST(DefaultSeams, ReasonsAreSaidInEveryLanguage) {
    // Saved so that the shared language can be restored after all cases.
    const int saved = tr_get_language();
    // One left-out entry with the reason BROKEN_LINK; the box show_left_out opens must name that
    // reason in the current language.
    const std::vector<DataMan::LeftOut> left_out = {
        {"/home/user/Desktop/report.pdf", DataMan::LeftOutReason::BROKEN_LINK, 0}};
    const QString page = QStringLiteral("/usr/share/cofferette/help/en/contents.html");
    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<QString()> expected;  // a part of the text, in the language shown
    };
    // Each case opens one box and gives the part of its text that is expected. expected is a
    // function so that it runs after tr_set_language, in the language being shown.
    const Case cases[] = {
        {"left-out-broken-link", [&] { show_left_out(nullptr, *default_seams().messages, left_out); },
         [] {
             // The reason text follows ": " in the box, as translated for the language in force.
             return QString::fromStdString(
                 ": " + DataMan::left_out_reason_text(DataMan::LeftOutReason::BROKEN_LINK));
         }},
        {"help-no-browser",
         [&] {
             (void)default_seams().messages->show(nullptr, TEXT_HELP_NO_BROWSER, {page},
                                                  MB_OK | MB_ICONERROR);
         },
         [&] { return qtr_fill(TEXT_HELP_NO_BROWSER, {page}); }},
    };
    for (const Case& c : cases) {
        for (const auto& [language, name] : {std::pair{LANG_ENGLISH, "en"}, std::pair{LANG_HUNGARIAN, "hu"},
                                             std::pair{LANG_ITALIAN, "it"}, std::pair{LANG_CZECH, "cs"}}) {
            // Every failure in this iteration carries the case and the language, e.g.
            // "help-no-browser cs".
            SCOPED_TRACE(std::string(c.name) + " " + name);
            tr_set_language(language);
            uitest::with_modal(c.show, [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                // contains rather than equality, because only a part of the whole text is known.
                EXPECT_TRUE(box->text().contains(c.expected())) << box->text().toStdString();
                uitest::grab_to_png(modal,
                                    QStringLiteral("%1-%2").arg(QLatin1String(c.name), QLatin1String(name)));
                // accept closes the box, so the call that showed it returns before the next
                // language.
                box->accept();
            });
        }
    }
    tr_set_language(saved);
}

// Gives the picker tests TempDirTest's temporary root and its path() helper.
class DefaultFolderPickerTest : public testsupport::TempDirTest {};

TEST_F(DefaultFolderPickerTest, QtFolderDialogChoosesAndCancels) {
    std::filesystem::create_directory(path("chosen"));
    const QString chosen = QString::fromStdString(path("chosen"));
    {
        // Starts in the temporary root, which holds the folder to be chosen.
        CFolderDialog picker(QStringLiteral("Pick a folder"), QString::fromStdString(root()), nullptr, 0);
        int result = 0;
        uitest::with_modal([&] { result = picker.do_modal(); },
                           [&](QWidget* modal) {
                               auto* dialog = qobject_cast<QFileDialog*>(modal);
                               ASSERT_NE(dialog, nullptr);
                               // selectUrl marks the folder, then the plain QDialog::accept takes
                               // the same route as the dialog's OK, so the picker reads the
                               // selection as it would after a user's choice.
                               dialog->selectUrl(QUrl::fromLocalFile(chosen));
                               static_cast<QDialog*>(dialog)->accept();  // the dialog's own OK path
                           });
        EXPECT_EQ(result, CFolderDialog::RESULT_OK);
        EXPECT_EQ(picker.chosen_folder(), chosen);
        // The choice is also remembered for later pickers.
        EXPECT_EQ(remembered_folder(), chosen);
    }
    {
        // No title and no start folder: the cancel path must not depend on either.
        CFolderDialog picker(QString(), std::nullopt, nullptr, 0);
        int result = 0;
        uitest::with_modal([&] { result = picker.do_modal(); },
                           [&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        EXPECT_EQ(result, CFolderDialog::RESULT_CANCEL);
        // Cancelling leaves the remembered folder where the first block set it.
        EXPECT_EQ(remembered_folder(), chosen);
    }
}

// A file is chosen where the last one came from; the first time, or when that folder went,
// in the user's home, never in the program's working folder.
TEST_F(DefaultFolderPickerTest, QtFileDialogStartsWhereTheLastFileCameFromElseInTheHome) {
    namespace fs = std::filesystem;
    fs::create_directories(path("home"));
    fs::create_directories(path("docs"));
    testsupport::write_file(path("docs/a.txt"), "a");
    // HOME is saved, then pointed at the temporary home so that "the user's home" is a folder the
    // test controls; it is restored at the end.
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(path("home")));
    // choose opens the multi-file or the single-file picker and notes the folder it started in. It
    // then picks file, or cancels when file is empty, and returns the pair (start folder, chosen
    // list).
    const auto choose = [](bool many, const QString& file) {
        QString started;
        QStringList chosen;
        uitest::with_modal(
            [&] {
                // The single choice is wrapped in a list so that both pickers return the same
                // type.
                chosen =
                    many ? default_seams().pickers->choose_files(nullptr, QString(), QString())
                         : QStringList{default_seams().pickers->choose_file(nullptr, QString(), QString())};
            },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                // canonicalFilePath resolves links, so the start folder compares with the
                // fs::canonical paths below.
                started = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
                // An empty file means cancel; returning reject's void result just ends the lambda.
                if (file.isEmpty()) return dialog->reject();
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept();
            });
        return std::make_pair(started, chosen);
    };
    // Canonical forms, to match the canonical start folder that choose records.
    const QString docs = QString::fromStdString(fs::canonical(path("docs")).string());
    const QString home = QString::fromStdString(fs::canonical(path("home")).string());
    const QString file = QString::fromStdString(path("docs/a.txt"));
    // Picking docs/a.txt with the multi-file picker makes docs the last folder.
    EXPECT_EQ(choose(true, file).second, QStringList{file});
    // The single-file picker then starts in docs, so both kinds share the last folder.
    EXPECT_EQ(choose(false, {}).first, docs);
    // Removing docs makes the remembered folder vanish, which forces the fallback.
    fs::remove_all(path("docs"));
    // The picker now starts in the home set above rather than in the working folder.
    EXPECT_EQ(choose(true, {}).first, home);
    qputenv("HOME", saved_home);
}

// Qt's warnings while a test runs, so a test can fail on one it must never see.
class WarningCatcher {
public:
    // Installs handle as Qt's message handler and keeps the one it replaces; the destructor puts
    // that one back, so catching lasts exactly as long as the object.
    WarningCatcher() { previous_ = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    // A function-local static shared by all catchers. handle is static and has no object to write
    // to, so lines collect here and stay until a caller clears them.
    static std::vector<std::string>& caught() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    // Every message type is kept, not only warnings, and none is passed on to the previous
    // handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        caught().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

// Walks the accessible tree as a screen reader does: every child it counts is asked for.
// Collects the children that did not come and the names of the items of the file list.
void walk_accessible(QAccessibleInterface* node, int depth, std::vector<std::string>& bad,
                     std::vector<std::string>& listed) {
    // A node counts as the file list by the object name "listView", the same name the test uses to
    // look the list up.
    const bool file_list = node->object() && node->object()->objectName() == QLatin1String("listView");
    const std::string name = node->object() ? node->object()->objectName().toStdString() : std::string();
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // A null or invalid child is one the node counted but did not hand out; it is recorded by
        // parent name and index and not walked.
        if (!child || !child->isValid()) {
            bad.push_back(name + " child " + std::to_string(i));
            continue;
        }
        if (file_list) {
            listed.push_back(child->text(QAccessible::Name).toStdString());
            // The list must give back, through indexOfChild, the same index the child was fetched
            // by.
            if (node->indexOfChild(child) != i)
                bad.push_back(name + " does not know its child " + std::to_string(i));
        }
        // Recursion stops at depth 40, so a loop in the tree cannot recurse forever.
        if (depth < 40) walk_accessible(child, depth + 1, bad, listed);
    }
}

TEST_F(DefaultFolderPickerTest, QtFolderDialogHandsOutEveryAccessibleChildOfItsFileList) {
    std::filesystem::create_directory(path("empty"));
    for (const char* name : {"Letters", "Photos", "Taxes"})
        std::filesystem::create_directories(path("three folders") + "/" + name);
    struct Case {
        const char* opens_in;
        const char* then_shows;  // a folder the user moves to, or none
        std::vector<std::string> listed;
    };
    // An empty folder lists nothing and three folders list their names. Opening the three folders
    // and then moving into the empty Letters must list nothing and leave no stale child behind.
    const Case cases[] = {
        {"empty", nullptr, {}},
        {"three folders", nullptr, {"Letters", "Photos", "Taxes"}},
        {"three folders", "three folders/Letters", {}},
    };
    for (const Case& c : cases) {
        // The folder the list finally shows: then_shows if given, else opens_in.
        const std::string shown_folder = path(c.then_shows ? c.then_shows : c.opens_in);
        WarningCatcher warnings;
        // The list is static and outlives each catcher, so it is cleared so that an earlier case's
        // warnings do not count here.
        WarningCatcher::caught().clear();
        std::vector<std::string> bad, listed, before;
        CFolderDialog picker(QStringLiteral("Pick a folder"), QString::fromStdString(path(c.opens_in)),
                             nullptr, 0);
        uitest::with_modal(
            [&] { (void)picker.do_modal(); },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                // The dialog's file system model, used to wait until a folder's rows have loaded.
                auto* model = dialog->findChild<QFileSystemModel*>();
                ASSERT_NE(model, nullptr);
                QAccessibleInterface* top = QAccessible::queryAccessibleInterface(dialog);
                if (c.then_shows) {
                    // The file list only: offscreen there is no screen reader,
                    // so Qt's own views are never told to drop the cells they
                    // handed out before the move.
                    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
                    ASSERT_NE(list, nullptr);
                    // The model lists a folder on a thread of its own: under load the
                    // first folder's entries may not have come yet.
                    const QModelIndex first = model->index(QString::fromStdString(path(c.opens_in)));
                    // Polls for up to 5000 ms until the first folder's three subfolders are rows.
                    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(first) == 3; }, 5000));
                    // Walking the list before the move makes Qt hand out accessible cells for the
                    // first folder's rows, which must not linger after the move; before collects
                    // their names.
                    walk_accessible(QAccessible::queryAccessibleInterface(list), 0, bad, before);
                    EXPECT_EQ(before.size(), 3u);
                    dialog->setDirectory(QString::fromStdString(shown_folder));
                }
                const QModelIndex shown = model->index(QString::fromStdString(shown_folder));
                // Waits until the shown folder has as many rows as the case expects names, e.g. 0
                // for Letters.
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return model->rowCount(shown) == int(c.listed.size()); }, 5000));
                walk_accessible(top, 0, bad, listed);
                dialog->reject();
            });
        // Any child that was counted but not handed out fails the case, named with the folder
        // shown.
        EXPECT_EQ(bad, std::vector<std::string>{}) << shown_folder;
        // Sorted, because the row order is up to the model.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed) << shown_folder;
        // Any "Invalid index" message caught during the case fails it.
        for (const std::string& line : WarningCatcher::caught())
            EXPECT_EQ(line.find("Invalid index"), std::string::npos) << shown_folder << ": " << line;
    }
}

// Each name becomes a marker path under the temporary root and fills "%s". touch must create
// exactly that file, which shows the whole name reached it as one argument.
TEST_F(DefaultFolderPickerTest, ProcessRunnerRunsWithoutAShell) {
    // Names a shell would split, quote or run; as one argument they only name a file.
    for (const char* name : {"ran; touch injected", "it's \"quoted\"", "$(touch injected)", "-rf"}) {
        const std::string marker = path(name);
        EXPECT_EQ(default_seams().processes->run("touch %s", marker, true), 0) << name;
        EXPECT_TRUE(std::filesystem::exists(marker)) << name;
    }
    // A file "injected" in the working folder would mean a shell ran part of a name.
    EXPECT_FALSE(std::filesystem::exists("injected"));
    // The program's exit code is passed through: sh -c "exit 3" gives 3, and the quoted part stays
    // one argument.
    EXPECT_EQ(default_seams().processes->run("sh -c \"exit 3\"", "", true), 3);
    // The default clock gives a time later than Timestamp(0).
    EXPECT_GT(default_seams().clock->now(), Timestamp(0));
}

}  // namespace
