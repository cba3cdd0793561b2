// Helpers of the interface tests: scripted seams that record what a dialog asked, a way
// through true modal runs, finding controls by their id, and window grabs to PNG files.
#pragma once

#include "ui/shell/ui_seams.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

struct MessageCall {
    int text_id;
    QStringList args;
    unsigned flags;
};

// Records every message box and answers from a script (ID_OK once it runs out).
class ScriptedMessages final : public MessageBoxes {
public:
    int show(QWidget* parent, int text_id, const QStringList& args, unsigned flags) override;
    std::vector<MessageCall> calls;
    std::deque<int> answers;
};

struct FolderCall {
    QString instruction;
    QString initial_folder;
    unsigned flags;
};

class ScriptedPickers final : public Pickers {
public:
    FolderChoice choose_folder(QWidget* parent, const QString& instruction, const QString& initial_folder,
                               unsigned flags) override;
    QString choose_file(QWidget* parent, const QString& title, const QString& filter) override;
    // From files_answers while it holds any, else as choose_file.
    QStringList choose_files(QWidget* parent, const QString& title, const QString& filter) override;
    std::vector<FolderCall> folder_calls;
    std::deque<QStringList> files_answers;
    std::deque<FolderChoice> folder_answers;  // cancelled once it runs out
    std::deque<QString> file_answers;         // cancelled once it runs out
    int file_calls = 0;
    std::vector<QString> file_titles;  // the title each file chooser was given
};

struct ProcessCall {
    std::string command;
    std::string file;
    bool wait;
};

class ScriptedProcesses final : public ProcessRunner {
public:
    int run(const std::string& command, const std::string& file, bool wait) override;
    std::vector<ProcessCall> calls;
    int exit_code = 0;
};

// Answers from a table of extension → command template.
class TableAssociations final : public FileAssociations {
public:
    std::string open_command(const std::string& extension) override;
    std::map<std::string, std::string> commands;
    std::vector<std::string> asked;
};

class FixedClock final : public Clock {
public:
    // Each reading moves the clock on by step (100 ns units), so that what happens between
    // two readings seems to take that long.
    Timestamp now() override { return std::exchange(time, time + step); }
    Timestamp time = 0;
    Timestamp step = 0;
};

// One set of scripted seams for a test.
struct Seams {
    ScriptedMessages messages;
    ScriptedPickers pickers;
    ScriptedProcesses processes;
    TableAssociations associations;
    FixedClock clock;
    UiSeams bundle() { return {&messages, &pickers, &processes, &associations, &clock}; }
};

// The child of root whose object name is the control id.
template <typename T>
T* control(QWidget* root, int id) {
    return root->findChild<T*>(QString::number(id));
}

// Runs `start` (which opens a modal window and returns when it closes) while `act` is
// called with the modal window once it is up. Fails the test when no modal window came.
void with_modal(const std::function<void()>& start, const std::function<void(QWidget* modal)>& act);

// Writes a picture of the window to <grab folder>/<name>.png; returns the file's path.
QString grab_to_png(QWidget* window, const QString& name);

// The visible labels and buttons under root whose text does not fit in them (a one-line
// text wider than the control, a wrapped one taller): "<object name or class>: <text>".
std::vector<std::string> clipped_texts(QWidget* root);

// The three colour schemes with their names for file names.
struct SchemeName {
    int scheme;
    const char* name;
};
extern const SchemeName kSchemes[3];

// The program's languages with their codes for file names.
struct LanguageName {
    unsigned lang;
    const char* name;
};
extern const LanguageName kLanguages[4];

}  // namespace uitest
