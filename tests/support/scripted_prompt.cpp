/*
 * Points the message-box hook at one file-wide function, which records every box and takes answers
 * from a file-wide queue. ScriptedPrompt only installs or removes the hook and edits that shared
 * state, so two live instances share one script and one record.
 */
#include "tests/support/scripted_prompt.h"

#include "core/ui_hooks.h"

namespace testsupport {
namespace {

std::deque<int> g_answers;
std::vector<PromptRecord> g_shown;

int scripted_box(const std::string& text, const std::string& caption, unsigned flags) {
    g_shown.push_back(PromptRecord{text, flags, caption});
    if (!g_answers.empty()) {
        const int answer = g_answers.front();
        g_answers.pop_front();
        return answer;
    }
    // The low four bits choose the button set. Once the script is used up, for example,
    // MB_YESNOCANCEL answers ID_NO and any set not listed answers ID_CANCEL.
    switch (flags & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return ID_NO;
        case MB_ABORTRETRYIGNORE:
            return ID_ABORT;
        case MB_OK:
            return ID_OK;
        default:
            return ID_CANCEL;
    }
}

}  // namespace

ScriptedPrompt::ScriptedPrompt() {
    clear();
    ui_hooks().message_box = &scripted_box;
}

ScriptedPrompt::~ScriptedPrompt() {
    // Sets the hook to null rather than back to whatever was installed before.
    ui_hooks().message_box = nullptr;
    clear();
}

void ScriptedPrompt::answer(std::initializer_list<int> answers) {
    g_answers.insert(g_answers.end(), answers.begin(), answers.end());
}

const std::vector<PromptRecord>& ScriptedPrompt::shown() const {
    return g_shown;
}

void ScriptedPrompt::clear() {
    g_answers.clear();
    g_shown.clear();
}

}  // namespace testsupport
