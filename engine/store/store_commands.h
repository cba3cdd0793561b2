#pragma once

#include "engine/command_entry.h"

extern CommandEntry store_module_commands[COMMAND_COUNT];
