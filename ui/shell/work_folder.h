// What the windows say about a pack's work folder (client/work_folder.h holds the folder and
// its rules): no folder to be had, or a record of the extraction that could not be written,
// so no viewer starts.
#pragma once

#include "client/work_folder.h"

#include <string>

class MessageBoxes;
class QWidget;

// Tells that no work folder could be made in the place: which folder is in the way and why
// when the viewers' work base was refused, else the folder it was to be made in.
void show_work_folder_failed(MessageBoxes& messages, QWidget* parent, WorkPlace place);
// Tells that the viewer does not start, which folder and why (the code's text).
void show_record_failed(MessageBoxes& messages, QWidget* parent, const std::string& folder, int code);
