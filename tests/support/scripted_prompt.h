// A message-box hook for tests: answers from a script, in order, and records every box it
// was shown. Without answers left it answers Cancel/No/Abort, as a user who walks away.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace testsupport {

struct PromptRecord {
    std::string text;
    unsigned flags;
    std::string caption;
};

class ScriptedPrompt {
public:
    // Installs the hook (replacing any other) and clears the script.
    ScriptedPrompt();
    // Removes the hook.
    ~ScriptedPrompt();
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    void answer(std::initializer_list<int> answers);
    const std::vector<PromptRecord>& shown() const;
    void clear();
};

}  // namespace testsupport
