// The authentication module's handler for each command of the engine.
#pragma once

#include "engine/command_table.h"

namespace AuthentModule {

extern const HandlerTable HANDLERS;

}  // namespace AuthentModule
