// The store module's handler for each command of the engine.
#pragma once

#include "engine/command_table.h"

namespace StoreModule {

extern const HandlerTable HANDLERS;

}  // namespace StoreModule
