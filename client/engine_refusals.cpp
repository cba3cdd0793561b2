/*
 * Fails the build whenever a front end's refusal code drifts from the engine's code.
 */
#include "client/engine_refusals.h"

#include "engine/engine_errors.h"

static_assert(DataMan::REFUSED_NO_RIGHT == ENGINE_NO_RIGHT);
static_assert(DataMan::REFUSED_NO_DIRECTORY == ENGINE_NO_DIRECTORY);
static_assert(DataMan::REFUSED_NO_PACK == ENGINE_NO_PACK);
