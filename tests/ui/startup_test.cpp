// The real start-up and shut-down of the program, offscreen, with the engine in this
// process: the first run through the setup dialog to the main window, a later run with the
// login only, refusals, and what the end of a run leaves behind.
#include "client/first_store.h"
#include "client/session.h"
#include "client/store_start.h"
#include "codec/settings.h"
#include "core/lock_file.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"
#include "tests/support/vault_fixture.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CInitCofferDlg.h"
#include "ui/dialogs/CLoginDlg.h"
#include "ui/dialogs/CLoginListDlg.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainApp.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/startup_steps.h"
#include "ui/shell/work_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr const char* PASSWORD = "Secret42word";

// Time runs ten seconds per look at the clock: the splash never holds start-up up.
// The value a progress bar holds at each of its paints.
class PaintedValues : public QObject {
public:
    explicit PaintedValues(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    ~PaintedValues() override {
        if (bar_) bar_->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) values.push_back(bar_->value());
        return false;
    }
    std::vector<int> values;

private:
    QPointer<QProgressBar> bar_;
};

class RacingClock final : public Clock {
public:
    Timestamp now() override { return time += 10'000 * 10'000; }
    Timestamp time = 1;
};

// Acts on each modal dialog as it comes up, by its template id, until start-up returns.
class ModalScript {
public:
    using Act = std::function<void(QWidget*)>;
    std::map<QString, std::vector<Act>> acts;  // the n-th dialog of an id gets the n-th act
    std::vector<QString> seen;

    void run(const std::function<void()>& start) {
        QTimer timer;
        QElapsedTimer waited;
        waited.start();
        QWidget* last = nullptr;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == last) {
                if (waited.elapsed() > 20000) timer.stop();  // never hang a test
                return;
            }
            last = modal;
            const QString id = modal->objectName();
            seen.push_back(id);
            std::vector<Act>& list = acts[id];
            const size_t n = static_cast<size_t>(std::count(seen.begin(), seen.end(), id)) - 1;
            if (n < list.size()) {
                list[n](modal);
            } else {
                ADD_FAILURE() << "no act for dialog " << id.toStdString();
                static_cast<QDialog*>(modal)->reject();
            }
        });
        timer.start();
        start();
        timer.stop();
    }
};

void type_into(QWidget* dialog, int id, const QString& text) {
    auto* edit = uitest::control<QLineEdit>(dialog, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

void press_ok(QWidget* dialog) {
    QTest::mouseClick(uitest::control<QPushButton>(dialog, 1), Qt::LeftButton);
}

class StartupTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        recorder_ = std::make_unique<testsupport::ClientRecorder>();
        fs::create_directories(path("disks"));
    }
    void TearDown() override {
        recorder_.reset();
        (void)set_temp_dir("");
        tr_set_language(LANG_ENGLISH);
        TempDirTest::TearDown();
    }

    StartupSeams seams() {
        StartupSeams s;
        s.ui = seams_.bundle();
        s.splash_clock = &clock_;
        return s;
    }

    ModalScript::Act fill_setup(const std::string& folder) {
        return [folder](QWidget* d) {
            type_into(d, CInitCofferDlg::NAME_ID, QStringLiteral("Alice Example"));
            type_into(d, CInitCofferDlg::LOGIN_ID, QStringLiteral("alice"));
            type_into(d, CInitCofferDlg::PASSWORD_ID, QString::fromLatin1(PASSWORD));
            type_into(d, CInitCofferDlg::MAIN_FOLDER_ID, QString::fromStdString(folder));
            press_ok(d);
        };
    }
    static ModalScript::Act log_in(const char* password) {
        return [password](QWidget* d) {
            auto* login = uitest::control<QComboBox>(d, CLoginDlg::LOGIN_ID);
            if (login->currentText().isEmpty()) {
                login->lineEdit()->setFocus();
                QTest::keyClicks(login->lineEdit(), QStringLiteral("alice"));
            }
            auto* password_edit = uitest::control<CPasswordEdit>(d, CLoginDlg::PASSWORD_ID);
            password_edit->clear();
            password_edit->setFocus();
            QTest::keyClicks(password_edit, QString::fromLatin1(password));
            press_ok(d);
            // A refused login leaves the dialog open: cancel it so start-up ends.
            if (d->isVisible()) static_cast<QDialog*>(d)->reject();
        };
    }
    static ModalScript::Act close_with_ok() {
        return [](QWidget* d) { press_ok(d); };
    }

    std::string temp_folder() { return path("tmp/Cofferette/Temp"); }

    uitest::Seams seams_;
    RacingClock clock_;
    std::unique_ptr<testsupport::ClientRecorder> recorder_;
};

TEST_F(StartupTest, FirstRunSetsUpTheStoreAndASecondRunOnlyAsksForTheLogin) {
    const std::string folder = path("disks/main");
    {
        CMainApp app(seams());
        ModalScript script;
        script.acts[QStringLiteral("27350")] = {fill_setup(folder)};
        // The user just set up is filled in, and the password is what is asked for.
        script.acts[QStringLiteral("26200")] = {[](QWidget* d) {
            EXPECT_EQ(uitest::control<QComboBox>(d, CLoginDlg::LOGIN_ID)->currentText(),
                      QStringLiteral("alice"));
            EXPECT_EQ(d->focusWidget(), uitest::control<CPasswordEdit>(d, CLoginDlg::PASSWORD_ID));
            log_in(PASSWORD)(d);
        }};
        script.acts[QStringLiteral("26244")] = {close_with_ok()};
        bool started = false;
        script.run([&] { started = app.init_instance(); });
        ASSERT_TRUE(started) << (seams_.messages.calls.empty() ? 0 : seams_.messages.calls[0].text_id);
        EXPECT_EQ(script.seen, (std::vector<QString>{"27350", "26200", "26244"}));
        ASSERT_NE(app.frame(), nullptr);
        EXPECT_TRUE(app.frame()->isVisible());
        EXPECT_EQ(app.frame()->windowTitle(), QStringLiteral("Cofferette - Alice Example"));
        EXPECT_GE(app.frame()->tree_view()->tree()->topLevelItemCount(), 1);
        EXPECT_TRUE(DataMan::is_logged_in());
        EXPECT_EQ(read_primary_container(), folder + "/" + CONTAINER_FOLDER_NAME);
        EXPECT_TRUE(fs::is_directory(temp_folder()));
        uitest::grab_to_png(app.frame(), QStringLiteral("startup-main-window"));
        EXPECT_EQ(app.exit_instance(0), 0);
        EXPECT_FALSE(DataMan::is_logged_in());
    }
    EXPECT_FALSE(fs::exists(temp_folder()));
    EXPECT_FALSE(fs::exists(path("tmp/Cofferette/Cofferette.(lock)")));
    // The engine's Log, Control and State folders went with the rest: nothing of the
    // program stays in the private base.
    EXPECT_FALSE(fs::exists(path("tmp/Cofferette")))
        << testsupport::run_command("find '" + path("tmp") + "' 2>&1").output;

    {
        CMainApp app(seams());
        ModalScript script;
        script.acts[QStringLiteral("26200")] = {log_in(PASSWORD)};
        script.acts[QStringLiteral("26244")] = {close_with_ok()};
        bool started = false;
        script.run([&] { started = app.init_instance(); });
        EXPECT_TRUE(started);
        EXPECT_EQ(script.seen, (std::vector<QString>{"26200", "26244"}));
        // A request moves the status bar's progress pane up to 100 and back to 0.
        auto* pane = app.frame()->findChild<QProgressBar*>(QString::number(CMainFrame::PROGRESS_PANE_ID));
        ASSERT_NE(pane, nullptr);
        std::vector<int> shown;
        QObject::connect(pane, &QProgressBar::valueChanged, [&](int value) { shown.push_back(value); });
        PaintedValues painted(pane);
        DataMan::ping();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end() - 1));
        EXPECT_EQ(shown[shown.size() - 2], 100);
        EXPECT_EQ(shown.back(), 0);
        // No event loop runs during a request: each step shows at once, and only once.
        EXPECT_EQ(painted.values, shown);
        // What the engine leaves in its folders (a trace file) keeps that folder, and the
        // program's folder around it; the empty ones go.
        ASSERT_TRUE(fs::is_directory(path("tmp/Cofferette/State")));
        testsupport::write_file(path("tmp/Cofferette/Log/kept.trace"), "trace");
        app.exit_instance();
    }
    EXPECT_EQ(testsupport::read_file(path("tmp/Cofferette/Log/kept.trace")), "trace");
    EXPECT_FALSE(fs::exists(path("tmp/Cofferette/Control")));
    EXPECT_FALSE(fs::exists(path("tmp/Cofferette/State")));
    EXPECT_FALSE(fs::exists(temp_folder()));
    // Nothing typed is anywhere in clear: settings, containers, trace and engine folders.
    const testsupport::CommandRun grep =
        testsupport::run_command("grep -rl " + std::string(PASSWORD) + " '" + root() + "' ; true");
    EXPECT_EQ(grep.output, "");
}

TEST_F(StartupTest, CancelledSetupOrLoginEndsStartUpAndLeavesNothingOfTheRun) {
    {
        CMainApp app(seams());
        ModalScript script;
        script.acts[QStringLiteral("27350")] = {[](QWidget* d) { static_cast<QDialog*>(d)->reject(); }};
        bool started = true;
        script.run([&] { started = app.init_instance(); });
        EXPECT_FALSE(started);
        app.exit_instance();
    }
    EXPECT_EQ(read_primary_container(), "");
    EXPECT_FALSE(fs::exists(temp_folder()));
    EXPECT_FALSE(fs::exists(path("tmp/Cofferette/Cofferette.(lock)")));
    EXPECT_TRUE(fs::is_empty(path("disks")));

    // A setting that names a folder that is gone leads to the setup again, like none.
    ASSERT_EQ(save_primary_container(path("disks/gone") + "/" + CONTAINER_FOLDER_NAME), 0);
    {
        CMainApp app(seams());
        ModalScript script;
        script.acts[QStringLiteral("27350")] = {fill_setup(path("disks/main"))};
        // The wrong password is refused and the dialog stays; cancelling ends the run.
        script.acts[QStringLiteral("26200")] = {log_in("wrongpass")};
        bool started = true;
        script.run([&] { started = app.init_instance(); });
        EXPECT_FALSE(started);
        ASSERT_EQ(recorder_->shown().size(), 1u);
        EXPECT_EQ(recorder_->shown()[0].text, "Invalid password.");
        app.exit_instance();
    }
    // The login list of the next run shows the refused login.
    {
        CMainApp app(seams());
        ModalScript script;
        script.acts[QStringLiteral("26200")] = {log_in(PASSWORD)};
        script.acts[QStringLiteral("26244")] = {[](QWidget* d) {
            auto* list = static_cast<CLoginListDlg*>(d)->login_list();
            bool refused = false;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                refused = refused || list->topLevelItem(i)->text(2) == QStringLiteral("Invalid password.");
            EXPECT_TRUE(refused);
            press_ok(d);
        }};
        bool started = false;
        script.run([&] { started = app.init_instance(); });
        EXPECT_TRUE(started);
        app.exit_instance();
    }
}

TEST_F(StartupTest, AStoreWithoutItsRequiredFilesIsRefusedWithOneMessage) {
    fs::create_directories(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME);
    ASSERT_EQ(save_primary_container(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME), 0);
    CMainApp app(seams());
    EXPECT_FALSE(app.init_instance());
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_REQUIRED_FILE_MISSING);
    app.exit_instance();
    EXPECT_FALSE(fs::exists(path("tmp/Cofferette/Cofferette.(lock)")));
}

// A run killed while a viewer had a file open; the user saved the file afterwards. The next
// start saves the edit and says where before it empties the temporary folder.
TEST_F(StartupTest, AnEditMadeAfterACrashIsSavedAndNamedBeforeTheTemporaryFolderIsEmptied) {
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string folder, work;
    ASSERT_EQ(prepare_temp_folder(folder), 0);
    {
        WorkFolder left;
        ASSERT_EQ(left.create("0000001A-00", "view"), 0);
        testsupport::write_file(left.path() + "/note.txt", "hello");
        ASSERT_EQ(left.record_extracted("Notes"), 0);
        left.keep();
        work = left.path();
    }
    testsupport::write_file(work + "/note.txt", "hello, saved after the crash");
    fs::create_directories(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME);
    ASSERT_EQ(save_primary_container(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME), 0);
    {
        CMainApp app(seams());
        EXPECT_FALSE(app.init_instance());
        app.exit_instance();
    }
    unsetenv("XDG_DATA_HOME");
    const std::string saved = data + "/Quillmark/Cofferette/Recovered/Notes";
    ASSERT_EQ(seams_.messages.calls.size(), 2u);
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_RECOVERED_AFTER_CRASH);
    EXPECT_EQ(seams_.messages.calls[0].args.value(0).toStdString(), saved);
    EXPECT_EQ(seams_.messages.calls[1].text_id, TEXT_REQUIRED_FILE_MISSING);
    EXPECT_EQ(testsupport::read_file(saved + "/note.txt"), "hello, saved after the crash");
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(work + ".extracted"));
}

// The session ends (logout, power cut) while a viewer has a file and the program is gone:
// the runtime folder, with the program's temporary folder in it, goes with the session. The
// file waited on disk, so the edit saved in the viewer is found by the next start.
TEST_F(StartupTest, AnEditOutlivesTheRuntimeFolderOfTheSessionThatMadeIt) {
    unsetenv("COFFERETTE_TMP_DIR");
    const std::string runtime = path("run"), cache = path("cache"), data = path("data");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    fs::create_directories(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME);
    ASSERT_EQ(save_primary_container(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME), 0);
    std::string work;
    {
        CMainApp app(seams());
        ASSERT_EQ(app.temp_folder().rfind(runtime + "/", 0), 0u) << app.temp_folder();
        WorkFolder left;
        ASSERT_EQ(left.create("0000001A-00", "view", WorkPlace::viewer), 0);
        testsupport::write_file(left.path() + "/note.txt", "hello");
        ASSERT_EQ(left.record_extracted("Notes"), 0);
        left.keep();  // the program dies here
        work = left.path();
    }
    EXPECT_EQ(work.rfind(cache + "/Quillmark/Cofferette/Work/", 0), 0u) << work;
    fs::remove_all(runtime);
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);  // the next session's
    testsupport::write_file(work + "/note.txt", "hello, saved after the session ended");
    {
        CMainApp app(seams());
        EXPECT_FALSE(app.init_instance());
        app.exit_instance();
    }
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DATA_HOME");
    const std::string saved = data + "/Quillmark/Cofferette/Recovered/Notes";
    ASSERT_FALSE(seams_.messages.calls.empty());
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_RECOVERED_AFTER_CRASH);
    EXPECT_EQ(seams_.messages.calls[0].args.value(0).toStdString(), saved);
    EXPECT_EQ(testsupport::read_file(saved + "/note.txt"), "hello, saved after the session ended");
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(work + ".extracted"));
}

// The folder the edits go to is named after the pack; a title with a character that turns
// the text around must not make the message name another folder.
TEST_F(StartupTest, TheRecoveryMessageShowsHiddenCharactersOfThePackTitleEscaped) {
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string folder, work;
    ASSERT_EQ(prepare_temp_folder(folder), 0);
    {
        WorkFolder left;
        ASSERT_EQ(left.create("0000001A-00", "view"), 0);
        testsupport::write_file(left.path() + "/note.txt", "hello");
        ASSERT_EQ(left.record_extracted("evil\u202Etxt.sh"), 0);
        left.keep();
        work = left.path();
    }
    testsupport::write_file(work + "/note.txt", "hello, edited");
    fs::create_directories(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME);
    ASSERT_EQ(save_primary_container(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME), 0);
    {
        CMainApp app(seams());
        EXPECT_FALSE(app.init_instance());
        app.exit_instance();
    }
    unsetenv("XDG_DATA_HOME");
    const std::string recovered = data + "/Quillmark/Cofferette/Recovered/";
    EXPECT_EQ(testsupport::read_file(recovered + "evil\u202Etxt.sh/note.txt"), "hello, edited");
    ASSERT_FALSE(seams_.messages.calls.empty());
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_RECOVERED_AFTER_CRASH);
    EXPECT_EQ(seams_.messages.calls[0].args.value(0).toStdString(), recovered + "evil<U+202E>txt.sh");
}

// The edits of a crash could not be saved anywhere at the start, so the message named their
// work folder: that folder must outlive the run, or the edit goes as the program ends.
TEST_F(StartupTest, AnEditThatCouldNotBeSavedOutlivesTheRunThatNamedItsFolder) {
    testsupport::write_file(path("blocked"), "a file where the data folder would go");
    setenv("XDG_DATA_HOME", path("blocked").c_str(), 1);
    std::string folder;
    ASSERT_EQ(prepare_temp_folder(folder), 0);
    auto left = [](const char* pack_id, const char* title, const std::string& text) {
        WorkFolder work;
        EXPECT_EQ(work.create(pack_id, "view"), 0);
        testsupport::write_file(work.path() + "/note.txt", text);
        EXPECT_EQ(work.record_extracted(title), 0);
        work.keep();
        return work.path();
    };
    const std::string edited = left("0000001A-00", "Notes", "hello");
    testsupport::write_file(edited + "/note.txt", "hello, saved after the crash");
    const std::string untouched = left("0000002B-00", "Same", "same");
    fs::create_directories(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME);
    ASSERT_EQ(save_primary_container(path("disks/empty") + "/" + CONTAINER_FOLDER_NAME), 0);
    {
        CMainApp app(seams());
        EXPECT_FALSE(app.init_instance());
        app.exit_instance();
    }
    ASSERT_FALSE(seams_.messages.calls.empty());
    EXPECT_EQ(seams_.messages.calls[0].text_id, TEXT_RECOVERED_AFTER_CRASH);
    EXPECT_EQ(seams_.messages.calls[0].args.value(0).toStdString(), edited);
    EXPECT_EQ(testsupport::read_file(edited + "/note.txt"), "hello, saved after the crash");
    EXPECT_TRUE(fs::exists(edited + ".extracted"));
    EXPECT_FALSE(fs::exists(untouched));
    EXPECT_FALSE(fs::exists(untouched + ".extracted"));

    // The next start, with somewhere to put it, saves it.
    setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    seams_.messages.calls.clear();
    {
        CMainApp app(seams());
        EXPECT_FALSE(app.init_instance());
        app.exit_instance();
    }
    unsetenv("XDG_DATA_HOME");
    const std::string saved = path("data") + "/Quillmark/Cofferette/Recovered/Notes";
    ASSERT_FALSE(seams_.messages.calls.empty());
    EXPECT_EQ(seams_.messages.calls[0].args.value(0).toStdString(), saved);
    EXPECT_EQ(testsupport::read_file(saved + "/note.txt"), "hello, saved after the crash");
    EXPECT_FALSE(fs::exists(edited));
}

// Another user's folder, or a link, where the private temporary folder must be: the program
// says which and whose instead of ending without a window.
TEST_F(StartupTest, WithoutAPrivateTemporaryFolderTheFolderAndItsOwnerAreNamed) {
    fs::create_directories(path("real"));
    fs::create_directory_symlink(path("real"), path("link"));
    setenv("COFFERETTE_TMP_DIR", path("link").c_str(), 1);
    {
        CMainApp app(seams());
        EXPECT_FALSE(app.init_instance());
        app.exit_instance();
    }
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    const uitest::MessageCall& said = seams_.messages.calls[0];
    EXPECT_EQ(said.text_id, TEXT_TEMP_BASE_UNUSABLE);
    EXPECT_EQ(said.args.value(0).toStdString(), path("link"));
    const struct passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(said.args.value(1).toStdString(), tr_format(TEXT_TEMP_BASE_LINK, me->pw_name));
    EXPECT_TRUE(fs::is_empty(path("real"))) << "nothing is made through the link";
}

TEST_F(StartupTest, ASecondInstanceEndsQuietlyAndTouchesNothingOfTheFirst) {
    std::string lock;
    ASSERT_EQ(instance_lock_path(lock), 0);
    CMainApp first(seams());
    // The first instance holds the lock from here on, as a running program does.
    ASSERT_EQ(lock_acquire(lock), 0);
    testsupport::write_file(temp_folder() + "/123_4.~~~", "the first one's work");
    const std::string env = "COFFERETTE_TMP_DIR='" + path("tmp") + "' COFFERETTE_CONFIG_DIR='" +
                            path("config") + "' QT_QPA_PLATFORM=offscreen ";
    const testsupport::CommandRun second =
        testsupport::run_command(env + "'" + testsupport::program_path() + "' 2>&1; echo exit=$?");
    EXPECT_NE(second.output.find("exit=1"), std::string::npos) << second.output;
    EXPECT_TRUE(fs::exists(temp_folder() + "/123_4.~~~"));
    EXPECT_TRUE(fs::exists(lock + ".(lock)"));
    ASSERT_EQ(lock_release(lock), 0);
    first.exit_instance();
}

}  // namespace
