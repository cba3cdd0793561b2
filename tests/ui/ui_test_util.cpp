#include "tests/ui/ui_test_util.h"

#include "core/translation.h"
#include "core/ui_hooks.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

namespace uitest {

// The numbers are what the picture tests pass to CColorizedTheme2005::apply; the names only end
// the PNG file names.
const SchemeName kSchemes[3] = {{0, "luna-blue"}, {1, "luna-silver"}, {2, "vs2005"}};
const LanguageName kLanguages[4] = {
    {LANG_ENGLISH, "en"}, {LANG_HUNGARIAN, "hu"}, {LANG_ITALIAN, "it"}, {LANG_CZECH, "cs"}};

// Answers are taken front first: with answers {a, b}, the first box gets a, the second b, and the
// third and every later one get ID_OK. The parent is ignored.
int ScriptedMessages::show(QWidget*, int text_id, const QStringList& args, unsigned flags) {
    calls.push_back({text_id, args, flags});
    if (answers.empty()) return ID_OK;
    int answer = answers.front();
    answers.pop_front();
    return answer;
}

FolderChoice ScriptedPickers::choose_folder(QWidget*, const QString& instruction,
                                            const QString& initial_folder, unsigned flags) {
    folder_calls.push_back({instruction, initial_folder, flags});
    // A default-made FolderChoice is what a test reads as a cancelled chooser.
    if (folder_answers.empty()) return {};
    FolderChoice answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
}

QString ScriptedPickers::choose_file(QWidget*, const QString& title, const QString&) {
    // file_calls and file_titles grow on every call, including calls answered with an empty string
    // after the script has run out. The filter is ignored.
    ++file_calls;
    file_titles.push_back(title);
    if (file_answers.empty()) return {};
    QString answer = file_answers.front();
    file_answers.pop_front();
    return answer;
}

QStringList ScriptedPickers::choose_files(QWidget* parent, const QString& title, const QString& filter) {
    // With no scripted lists left, the call goes to the base Pickers; only a scripted answer is
    // counted here.
    if (files_answers.empty()) return Pickers::choose_files(parent, title, filter);
    ++file_calls;
    QStringList answer = files_answers.front();
    files_answers.pop_front();
    return answer;
}

int ScriptedProcesses::run(const std::string& command, const std::string& file, bool wait) {
    // Nothing is started: every call gets the same exit_code, which a test can set before acting.
    calls.push_back({command, file, wait});
    return exit_code;
}

std::string TableAssociations::open_command(const std::string& extension) {
    // Every extension is recorded, even one with no entry; such an extension gets an empty
    // command.
    asked.push_back(extension);
    auto it = commands.find(extension);
    return it == commands.end() ? std::string() : it->second;
}

// start blocks inside the modal window's own event loop, so only a timer firing from within that
// loop can reach the window.
void with_modal(const std::function<void()>& start, const std::function<void(QWidget* modal)>& act) {
    bool acted = false;
    // A modal window that is already up is remembered, so it is not mistaken for the one start
    // opens.
    QWidget* before = QApplication::activeModalWidget();
    QTimer timer;
    QElapsedTimer waited;
    waited.start();
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (acted || !modal || modal == before) {
            // Give up after a while so a dialog that never opens cannot hang the test.
            if (!acted && waited.elapsed() > 5000) timer.stop();
            return;
        }
        // acted is set and the timer stopped before act runs, because act usually closes the
        // window, and events processed meanwhile must not call act a second time.
        acted = true;
        timer.stop();
        act(modal);
    });
    timer.start();
    start();
    // The timer is stopped here too, for when no modal window ever came and polling never gave up.
    timer.stop();
    EXPECT_TRUE(acted) << "no modal window opened";
}

QString grab_to_png(QWidget* window, const QString& name) {
    QDir().mkpath(QString::fromStdString(testsupport::ui_grab_dir()));
    QString path =
        QString::fromStdString(testsupport::ui_grab_dir()) + QLatin1Char('/') + name + QStringLiteral(".png");
    // Pending polish and layout are processed before the grab. An unshown window is shown first,
    // because it has no settled geometry until then.
    window->ensurePolished();
    if (!window->isVisible()) window->show();
    QApplication::processEvents();
    QPixmap picture = window->grab();
    // Both checks are non-fatal, so the path is returned even when the grab or the save failed.
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    return path;
}

std::vector<std::string> clipped_texts(QWidget* root) {
    root->ensurePolished();
    QApplication::processEvents();
    std::vector<std::string> out;
    auto report = [&](const QWidget* w, const QString& text) {
        const QString who =
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        out.push_back((who + QStringLiteral(": ") + text).toStdString());
    };
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Labels showing a pixmap are skipped. A wrapped label counts as clipped when it needs
        // more height at its current width than it has; a one-line label counts when its size hint
        // is wider than the label.
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const bool clipped = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                               : label->sizeHint().width() > label->width();
        if (clipped) report(label, label->text());
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
        // A push button's own minimum width is no clipping; its text against its inside is.
        QString plain = button->text();
        // Mnemonic markers are not drawn, so they are removed before measuring. For example,
        // "&Add" measured 22 px wide plus the 8 px margin is 30, which exceeds a 28 px wide button
        // and counts as clipped.
        plain.remove(QLatin1Char('&'));
        const bool clipped = qobject_cast<const QPushButton*>(button)
                                 ? button->fontMetrics().horizontalAdvance(plain) + 8 > button->width()
                                 : button->sizeHint().width() > button->width();
        if (clipped) report(button, button->text());
    }
    return out;
}

}  // namespace uitest
