/*
 * Backs the UiSeams interfaces with Qt dialogs and system calls. Message boxes go through
 * exec_message_box, which maps the flags' low four bits to buttons, the next four bits to an icon,
 * and the pressed button back to an ID_ answer. The file picker remembers the folder of the last
 * chosen file. default_seams builds one of each service and hands out pointers to them.
 */
#include "ui/shell/ui_seams.h"

#include "core/shell_helpers.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "platform/executable_types.h"
#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace {

QString message_text(int text_id, const QStringList& args) {
    // Text with no arguments is shown as translated, with no placeholders filled.
    if (args.isEmpty()) return qtr(text_id);
    return qtr_fill(text_id, args);
}

QMessageBox::StandardButtons buttons_for(unsigned flags) {
    switch (flags & 0xF) {
        case MB_OKCANCEL:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_ABORTRETRYIGNORE:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case MB_YESNOCANCEL:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MB_YESNO:
            return QMessageBox::Yes | QMessageBox::No;
        case MB_RETRYCANCEL:
            return QMessageBox::Retry | QMessageBox::Cancel;
        // Any other value in the low four bits gives a lone Ok button.
        default:
            return QMessageBox::Ok;
    }
}

// For example, MB_YESNO | MB_ICONWARNING gives Yes and No buttons with the warning icon; an
// unknown icon code shows no icon.
QMessageBox::Icon icon_for(unsigned flags) {
    switch (flags & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int answer_for(int button) {
    switch (button) {
        case QMessageBox::Cancel:
            return ID_CANCEL;
        case QMessageBox::Abort:
            return ID_ABORT;
        case QMessageBox::Retry:
            return ID_RETRY;
        case QMessageBox::Ignore:
            return ID_IGNORE;
        case QMessageBox::Yes:
            return ID_YES;
        case QMessageBox::No:
            return ID_NO;
        // Ok, and any button not listed above, answers ID_OK.
        default:
            return ID_OK;
    }
}

}  // namespace

QStringList Pickers::choose_files(QWidget* parent, const QString& title, const QString& filter) {
    // This is a virtual call, so a picker that overrides only choose_file still answers here, with
    // at most one file.
    const QString one = choose_file(parent, title, filter);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

int exec_message_box(QWidget* parent, const QString& title, const QString& text, unsigned flags) {
    QMessageBox box(icon_for(flags), title, text, buttons_for(flags), parent);
    // exec blocks in a modal loop until a button closes the box.
    return answer_for(box.exec());
}

namespace {

class QtMessageBoxes final : public MessageBoxes {
public:
    int show(QWidget* parent, int text_id, const QStringList& args, unsigned flags) override {
        // Every box is titled with the application's display name.
        return exec_message_box(parent, QApplication::applicationDisplayName(), message_text(text_id, args),
                                flags);
    }
};

class QtPickers final : public Pickers {
public:
    FolderChoice choose_folder(QWidget* parent, const QString& instruction, const QString& initial_folder,
                               unsigned) override {
        FolderChoice choice;
        QUrl url =
            QFileDialog::getExistingDirectoryUrl(parent, instruction, QUrl::fromLocalFile(initial_folder));
        // An empty URL means the dialog was cancelled, which leaves result at its default of 2.
        if (url.isEmpty()) return choice;
        // A remote location picked in the dialog has no local path, so it is reported as -1.
        if (!url.isLocalFile()) {
            choice.result = -1;
            return choice;
        }
        choice.result = 1;
        choice.path = url.toLocalFile();
        return choice;
    }

    QString choose_file(QWidget* parent, const QString& title, const QString& filter) override {
        const QString chosen = QFileDialog::getOpenFileName(parent, title, start_folder(), filter);
        remember_folder_of(chosen);
        return chosen;
    }
    QStringList choose_files(QWidget* parent, const QString& title, const QString& filter) override {
        const QStringList chosen = QFileDialog::getOpenFileNames(parent, title, start_folder(), filter);
        if (!chosen.isEmpty()) remember_folder_of(chosen.first());
        return chosen;
    }

private:
    // Files are chosen where the last one came from, else in the user's home: the program's
    // working folder tells the user nothing.
    QString start_folder() const {
        // The last folder is checked again on each call, so a folder deleted since then falls back
        // to the home folder.
        return !last_folder_.isEmpty() && QFileInfo(last_folder_).isDir() ? last_folder_ : QDir::homePath();
    }
    void remember_folder_of(const QString& file) {
        // A cancelled dialog returns empty text and keeps the folder already remembered.
        if (!file.isEmpty()) last_folder_ = QFileInfo(file).absolutePath();
    }

    QString last_folder_;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    int run(const std::string& command, const std::string& file, bool wait) override {
        return run_process(command, file, wait);
    }
};

class SystemFileAssociations final : public FileAssociations {
public:
    std::string open_command(const std::string& extension) override {
        std::string command;
        // A true result from find_open_command is taken as no command, so the caller gets the
        // empty string.
        if (find_open_command(command, extension)) return {};
        return command;
    }
};

class SystemClock final : public Clock {
public:
    Timestamp now() override { return time_now(); }
};

}  // namespace

bool FileAssociations::runs_code(const std::string& extension) {
    // One leading dot is dropped, so ".exe" and "exe" are looked up alike.
    return extension_runs_code(!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension);
}

const UiSeams& default_seams() {
    // The function-local statics are built once, on the first call, and live until the program
    // exits, so the pointers in seams stay valid.
    static QtMessageBoxes messages;
    static QtPickers pickers;
    static SystemProcessRunner processes;
    static SystemFileAssociations associations;
    static SystemClock clock;
    static const UiSeams seams{&messages, &pickers, &processes, &associations, &clock};
    return seams;
}
