#pragma once

#include "engine/command_entry.h"

extern CommandEntry authent_module_commands[COMMAND_COUNT];
