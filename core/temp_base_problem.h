// What the user is told when no private temporary base can be had (get_system_temp_dir
// failed): which folder is in the way, what is wrong with it and whose it is.
#pragma once

#include <string>

// The folder that stood in the way, and what is wrong with it naming its owner (the text of
// one of the TEXT_TEMP_BASE_ reasons, in the current language). Both empty when nothing
// failed.
void temp_base_problem(std::string& folder, std::string& reason);
// The whole sentence: TEXT_TEMP_BASE_UNUSABLE filled with both.
std::string temp_base_problem_text();

// The same for the viewers' work base (work_base_dir failed): the folder on the way that is
// in the way and what is wrong with it (for TEXT_WORK_BASE_UNUSABLE). Both empty when
// nothing is known to be in the way.
void work_base_problem(std::string& folder, std::string& reason);
