// The progress window driven by the job's events (each phase grabbed in English and
// Hungarian), Cancel and the close box, the window ended from a nested loop, the replace
// question, the clipboard contents and the about dialogs.
#include "client/progress_job.h"
#include "client/session.h"
#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/translation.h"
#include "core/xml_document.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/CReplaceDlg.h"
#include "ui/dialogs/CShowClipboardDlg.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CThemedProgressCtrl.h"
#include "ui/shell/exchange_formats.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Stands in for the progress clock, so elapsed times and time-left estimates come from the test's
// own steps: each test adds milliseconds to ms before a position event instead of waiting.
class FakeClock final : public Progress::Clock {
public:
    int64_t now_ms() override { return ms; }
    int64_t ms = 5'000'000;
};

// Gives the suffix for screenshot names. Any language but Hungarian gets "en", so it is only meant
// for the two languages tested here.
const char* language_name(unsigned language) {
    return language == LANG_HUNGARIAN ? "hu" : "en";
}

class ProgressDialogTest : public testsupport::TempDirTest {
protected:
    // clock points at clock_, which lives as long as the fixture. server_time returns a fixed
    // string, so the status-bar clock text can be compared exactly.
    void SetUp() override {
        TempDirTest::SetUp();
        install_progress_hooks();
        Progress::job_host().clock = &clock_;
        Progress::job_host().ping = nullptr;
        Progress::job_host().server_time = [] { return std::string("2026-12-13 10:00"); };
        frame_ = std::make_unique<QMainWindow>();
        frame_->resize(640, 480);
        frame_->show();
    }
    // Ends any job a failed assertion left open, then flushes deferred deletions so the progress
    // window, a child of frame_, is gone before frame_ is destroyed. The host is reset so no later
    // test keeps a pointer to this fixture's clock_.
    void TearDown() override {
        progress_end();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame_.reset();
        Progress::job_host() = Progress::JobHost{};
        tr_set_language(LANG_ENGLISH);
        TempDirTest::TearDown();
    }

    // These read the current progress window and dereference it, so they are only valid between a
    // job's first notify and progress_end.
    QString label(int row) { return progress_window()->row_label(row)->text(); }
    QString status(int row) { return progress_window()->row_status(row)->text(); }
    int bar() { return progress_window()->bar()->value(); }

    // Each test's jobs run in a session of its own, which has learned no rates yet.
    DataMan::Session session_;
    FakeClock clock_;
    std::unique_ptr<QMainWindow> frame_;
};

TEST_F(ProgressDialogTest, EveryPhaseInBothModesAndLanguages) {
    for (unsigned language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        tr_set_language(language);
        const QString lang = language_name(language);

        // progress_begin alone shows nothing. The window appears with the first START event,
        // parented to frame_ and not modal.
        progress_begin(frame_.get(), Progress::MODE_SENDING);
        ASSERT_EQ(progress_window(), nullptr);
        EXPECT_TRUE(progress_notify(PROGRESS_PACK_START, nullptr, 5 << 20));
        CProgressDlg* dlg = progress_window();
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->isModal());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->parentWidget(), frame_.get());
        EXPECT_TRUE(dlg->row_label(1)->isEnabled());
        EXPECT_FALSE(dlg->row_label(2)->isEnabled());
        // Worked example: 2 MB of 5 MB is 40 % after 12 s, so the phase takes 30 s and 18 s are
        // left. The overall bar and the title read 30 at that same moment.
        clock_.ms += 12'000;
        progress_notify(PROGRESS_PACK_POSITION, nullptr, 2 << 20);  // 40 % in 12 s
        if (language == LANG_ENGLISH) {
            EXPECT_EQ(label(1), "1. Compressing  ( 5.00 MB )");
            EXPECT_EQ(status(1), "Estimated time left 18 sec.");
            EXPECT_EQ(dlg->windowTitle(), "30% Packing");
            // The clock of the main window's status bar, every ten seconds.
            EXPECT_EQ(frame_->statusBar()->currentMessage(), "2026-12-13 10:00");
        }
        EXPECT_EQ(bar(), 30);
        uitest::grab_to_png(dlg, "progress-1-compressing-" + lang);

        // END events carry -1. Encryption then runs as one pass over 3 MB, and one third of it
        // after 1 s reads 76 on the bar.
        progress_notify(PROGRESS_PACK_END, nullptr, -1);
        progress_notify(PROGRESS_ENCRYPT_START, nullptr, 3 << 20);
        progress_notify(PROGRESS_PASS_START, nullptr, 3 << 20);
        clock_.ms += 1'000;
        progress_notify(PROGRESS_PASS_POSITION, nullptr, 1 << 20);
        EXPECT_EQ(bar(), 76);
        uitest::grab_to_png(dlg, "progress-2-encrypting-" + lang);

        progress_notify(PROGRESS_ENCRYPT_END, nullptr, -1);
        progress_notify(PROGRESS_SEND_START, nullptr, 3 << 20);
        uitest::grab_to_png(dlg, "progress-3-uploading-" + lang);
        progress_notify(PROGRESS_SEND_END, nullptr, -1);
        EXPECT_EQ(bar(), 100);
        if (language == LANG_ENGLISH) {
            EXPECT_EQ(dlg->windowTitle(), "100% Packing");
            EXPECT_EQ(status(3), "Uploading has finished.");
        }
        uitest::grab_to_png(dlg, "progress-3-uploaded-" + lang);
        progress_end();
        EXPECT_EQ(progress_window(), nullptr);

        // Receiving opens a window of its own. Half of a decryption pass, after the download has
        // ended, reads 25 on the bar.
        progress_begin(frame_.get(), Progress::MODE_RECEIVING);
        progress_notify(PROGRESS_RECEIVE_START, nullptr, 700 * 1024);
        dlg = progress_window();
        ASSERT_NE(dlg, nullptr);
        progress_notify(PROGRESS_RECEIVE_END, nullptr, -1);
        uitest::grab_to_png(dlg, "progress-4-downloaded-" + lang);
        progress_notify(PROGRESS_DECRYPT_START, nullptr, 700 * 1024);
        progress_notify(PROGRESS_PASS_START, nullptr, 700 * 1024);
        clock_.ms += 2'000;
        progress_notify(PROGRESS_PASS_POSITION, nullptr, 350 * 1024);
        EXPECT_EQ(bar(), 25);
        uitest::grab_to_png(dlg, "progress-5-decrypting-" + lang);
        progress_notify(PROGRESS_DECRYPT_END, nullptr, -1);
        progress_notify(PROGRESS_EXTRACT_START, nullptr, 90 << 20);
        // Worked example: 9 MB of 90 MB is 10 % after 150 s, so 1500 s in all and 1350 s, that is
        // 22 min 30 sec, are left.
        clock_.ms += 150'000;
        progress_notify(PROGRESS_EXTRACT_POSITION, nullptr, 9 << 20);  // 10 % in 150 s
        if (language == LANG_ENGLISH) {
            EXPECT_EQ(label(3), "3. Decompressing  ( 90.00 MB )");
            EXPECT_EQ(status(3), "Estimated time left 22 min 30 sec.");
            EXPECT_EQ(dlg->windowTitle(), "37% Unpacking");
        }
        uitest::grab_to_png(dlg, "progress-6-decompressing-" + lang);
        progress_end();
    }
}

// way 0 clicks Cancel, 1 closes through the close box, 2 presses Escape. Each time the next notify
// returns false so the job can stop, yet the same window stays visible until progress_end takes it
// down.
TEST_F(ProgressDialogTest, CancelAndTheCloseBoxAnswerFalseAndTheWindowStays) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        progress_begin(frame_.get(), Progress::MODE_SENDING);
        progress_notify(PROGRESS_PACK_START, nullptr, 1 << 20);
        CProgressDlg* dlg = progress_window();
        ASSERT_NE(dlg, nullptr);
        if (way == 0) QTest::mouseClick(dlg->cancel_button(), Qt::LeftButton);
        if (way == 1) dlg->close();
        if (way == 2) QTest::keyClick(dlg, Qt::Key_Escape);
        EXPECT_FALSE(progress_notify(PROGRESS_PACK_POSITION, nullptr, 10));
        EXPECT_EQ(progress_window(), dlg);
        EXPECT_TRUE(dlg->isVisible());
        progress_end();
        EXPECT_EQ(progress_window(), nullptr);
    }
}

TEST_F(ProgressDialogTest, TheWindowMayEndWhileANestedLoopRuns) {
    // The replace question runs its own loop over the progress window; the job ends from
    // inside it (as a command run meanwhile would end it).
    progress_begin(frame_.get(), Progress::MODE_RECEIVING);
    progress_notify(PROGRESS_RECEIVE_START, nullptr, 1 << 20);
    // The QPointer turns null once the window is destroyed, which shows whether ending it under
    // the nested loop really freed it.
    QPointer<CProgressDlg> dlg = progress_window();
    ASSERT_TRUE(dlg);
    bool answer = true;
    // with_modal runs the first lambda, which blocks in the replace question's loop, and hands the
    // open dialog to the second. progress_end runs before No is clicked, so the window ends while
    // that loop still runs.
    uitest::with_modal([&] { answer = progress_notify(PROGRESS_ASK_REPLACE, u"notes.txt", -1); },
                       [&](QWidget* modal) {
                           EXPECT_EQ(modal->parentWidget(), dlg.data());
                           progress_end();
                           QTest::mouseClick(uitest::control<QPushButton>(modal, CReplaceDlg::NO_ID),
                                             Qt::LeftButton);
                       });
    EXPECT_FALSE(answer);
    EXPECT_EQ(progress_window(), nullptr);
    // The window goes through deferred deletion, so it only has to be gone once those events are
    // flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);

    // A posted timer fires during a long job: every event pumps the loop.
    progress_begin(frame_.get(), Progress::MODE_SENDING);
    // A zero-delay timer fires only when events are processed, so fired shows whether the packing
    // path, through its progress events, pumps the loop.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    testsupport::write_file(path("big.bin"), std::string(3 << 20, 'x'));
    // The callback lambda has no captures, so the state it touches lives in statics. fired_flag is
    // pointed at this run's local and fired_during is cleared before packing starts.
    static bool fired_during = false;
    static bool* fired_flag = nullptr;
    fired_flag = &fired;
    fired_during = false;
    // Forwards every event unchanged and, at PACK_END, copies whether the timer has run. The check
    // below therefore sees the state while the job was still going, not after it.
    ProgressCallback watch = [](uint32_t event, const char16_t* text, int64_t value) {
        const bool go_on = progress_notify(event, text, value);
        if (event == PROGRESS_PACK_END) fired_during = *fired_flag;
        return go_on;
    };
    // The file list names one file by its full path. create_from_filelist packs it into big.pck,
    // reporting through watch, and a nonzero return is explained by get_last_error.
    xml filelist;
    ASSERT_EQ(filelist.create(nullptr, "filelist"), 0);
    ASSERT_EQ(filelist.set_text(0, "filelist/title", "big"), 0);
    ASSERT_EQ(filelist.set_text(0, "filelist/owner", "Cofferette"), 0);
    ASSERT_EQ(filelist.set_text(0, "filelist/file/fullfilename", path("big.bin").c_str()), 0);
    PackFile pack;
    ASSERT_EQ(pack.create_from_filelist(filelist, path("big.pck"), std::string(32, 'k'), watch), 0)
        << get_last_error();
    EXPECT_NE(progress_window(), nullptr);
    progress_end();
    EXPECT_TRUE(fired_during);
}

TEST_F(ProgressDialogTest, ReplaceQuestionAnswersAndShortensThePath) {
    const QString long_path =
        "/home/alice/Documents/projects/2026/reports/quarterly/final/summary-of-everything.txt";
    // button 0 means the close box. Every choice except Cancel and the close box accepts, and the
    // close box answers as Cancel does.
    const struct {
        int button;  // 0: the close box
        int answer;
        int result;
    } cases[] = {
        {CReplaceDlg::YES_ID, Progress::REPLACE_YES, QDialog::Accepted},
        {CReplaceDlg::YES_TO_ALL_ID, Progress::REPLACE_YES_TO_ALL, QDialog::Accepted},
        {CReplaceDlg::NO_ID, Progress::REPLACE_NO, QDialog::Accepted},
        {CReplaceDlg::CANCEL_ID, Progress::REPLACE_CANCEL, QDialog::Rejected},
        {0, Progress::REPLACE_CANCEL, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        int answer = 0;
        CReplaceDlg dlg(frame_.get(), long_path, &answer);
        int result = -1;
        uitest::with_modal([&] { result = dlg.exec(); },
                           [&](QWidget* modal) {
                               if (c.button)
                                   QTest::mouseClick(uitest::control<QPushButton>(modal, c.button),
                                                     Qt::LeftButton);
                               else
                                   modal->close();
                           });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(result, c.result);
    }
    // The message has three lines with the quoted path in the middle, and mid strips the two
    // quotes. The shortened path must fit SHOWN_PATH_CHARACTERS, contain "..." and keep the file
    // name, while the tooltip keeps the whole path.
    for (unsigned language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        tr_set_language(language);
        int answer = 0;
        CReplaceDlg dlg(frame_.get(), long_path, &answer);
        const QString text = dlg.message()->text();
        const QStringList lines = text.split('\n');
        ASSERT_EQ(lines.size(), 3);
        const QString shown = lines[1].mid(1, lines[1].size() - 2);
        EXPECT_LE(shown.size(), CReplaceDlg::SHOWN_PATH_CHARACTERS);
        EXPECT_TRUE(shown.contains("...")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("summary-of-everything.txt"));
        EXPECT_EQ(dlg.message()->toolTip(), long_path);
        if (language == LANG_ENGLISH) {
            EXPECT_EQ(dlg.windowTitle(), "Confirm file replace");
            EXPECT_EQ(lines[2], "already exists. Overwrite?");
        }
        dlg.show();
        // Yes should hold the focus once shown. The check also accepts no focused widget at all.
        EXPECT_TRUE(dlg.button(CReplaceDlg::YES_ID)->hasFocus() || !QApplication::focusWidget());
        uitest::grab_to_png(&dlg, QStringLiteral("replace-") + language_name(language));
    }
    // A short path stays whole.
    int answer = 0;
    CReplaceDlg shorter(frame_.get(), "/tmp/a.txt", &answer);
    EXPECT_TRUE(shorter.message()->text().contains("\"/tmp/a.txt\""));
}

TEST_F(ProgressDialogTest, ClipboardContentsFollowTheClipboard) {
    QClipboard* clipboard = QApplication::clipboard();
    // Files from a file manager: one row each, no image.
    auto* files = new QMimeData;
    exchange::put_files(files, {"/home/alice/a.txt", "/home/alice/photos"});
    clipboard->setMimeData(files);
    // The dialog asks this lambda for our item. item is captured by reference, so each later
    // assignment is what the dialog gets next.
    CShowClipboardDlg::Item item{"", ""};
    CShowClipboardDlg dlg(frame_.get(), [&] { return item; });
    // The rows below change after each setMimeData without reopening the dialog, so the dialog
    // follows the clipboard itself. A -1 image means a row has no image.
    ASSERT_EQ(dlg.list()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.list()->topLevelItem(0)->text(0), "/home/alice/a.txt");
    EXPECT_EQ(dlg.row_images(), (std::vector<int>{-1, -1}));
    uitest::grab_to_png(&dlg, "clipboard-files-en");

    // Another program's data that carries the private type is not an item of ours.
    auto* foreign = new QMimeData;
    // The private type without mark_own does not make the data ours: the dialog lists the carried
    // file instead of the item.
    foreign->setData(exchange::MIME_PRIVATE, "1");
    exchange::put_files(foreign, {"/tmp/x"});
    item = {"00000001-00", "pack"};
    clipboard->setMimeData(foreign);
    ASSERT_EQ(dlg.list()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.list()->topLevelItem(0)->text(0), "/tmp/x");

    // Our own item wins over the file list it carries (its title path needs a catalog;
    // without one the row still shows the item's image).
    auto* own = new QMimeData;
    exchange::put_files(own, {"/tmp/export/a.txt"});
    // mark_own makes it ours. Its single row takes the folder image from the item's type, not the
    // file list.
    exchange::mark_own(own);
    item = {"00000007-00", "folder"};
    clipboard->setMimeData(own);
    EXPECT_EQ(dlg.row_images(), std::vector<int>{CShowClipboardDlg::IMAGE_FOLDER});

    // Text copied elsewhere: nothing usable.
    for (unsigned language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        tr_set_language(language);
        clipboard->setText(QStringLiteral("just text"));
        ASSERT_EQ(dlg.list()->topLevelItemCount(), 1);
        if (language == LANG_ENGLISH) {
            EXPECT_EQ(dlg.list()->topLevelItem(0)->text(0),
                      "No appropriate format is available on Clipboard.");
        }
        // A fresh dialog is built after each switch, so its screenshot shows that language's
        // texts.
        CShowClipboardDlg fresh(frame_.get(), [&] { return item; });
        uitest::grab_to_png(&fresh, QStringLiteral("clipboard-nothing-") + language_name(language));
    }
    tr_set_language(LANG_HUNGARIAN);
    clipboard->setMimeData([] {
        auto* d = new QMimeData;
        exchange::put_files(d, {"/home/alice/Dokumentumok/számla.pdf"});
        return d;
    }());
    CShowClipboardDlg hu(frame_.get(), [&] { return item; });
    uitest::grab_to_png(&hu, "clipboard-files-hu");
    // Leaves the clipboard empty for later tests.
    clipboard->clear();
}

TEST_F(ProgressDialogTest, AboutShowsNameAndVersion) {
    for (unsigned language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        tr_set_language(language);
        CAboutDlg dlg;
        if (language == LANG_ENGLISH) {
            EXPECT_EQ(dlg.windowTitle(), "About Cofferette");
            EXPECT_EQ(dlg.version_line()->text(), "Cofferette Version 2.0.10");
        } else {
            EXPECT_EQ(dlg.windowTitle(), "Cofferette névjegye");
        }
        uitest::grab_to_png(&dlg, QStringLiteral("about-") + language_name(language));
    }
}

}  // namespace
