// What the windows say about a pack's work folder (client/work_folder.h holds the folder and
// its rules): a record of the extraction that could not be written, so no viewer starts.
#pragma once

#include "client/work_folder.h"

#include <string>

class MessageBoxes;
class QWidget;

// Tells that the viewer does not start, which folder and why (the code's text).
void show_record_failed(MessageBoxes& messages, QWidget* parent, const std::string& folder, int code);
