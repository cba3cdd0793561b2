#include "engine/engine_start.h"

#include "core/trace.h"
#include "engine/authent/authent_module.h"
#include "engine/control/control_module.h"
#include "engine/engine_folders.h"
#include "engine/log/log_module.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_module.h"

namespace {

constexpr const char* TAG = "CofferixServer";

int load_store_catalog_step() {
    return StoreHandler::load_store_catalog();
}
// Closing saves what it can and traces what it cannot; nothing is left to report.
int close_store_catalog_step() {
    StoreHandler::close_store_catalog();
    return 0;
}

EngineSteps g_steps = engine_default_steps();

}  // namespace

EngineSteps engine_default_steps() {
    return EngineSteps{&check_engine_folders, &load_store_catalog_step, &close_store_catalog_step,
                       &LogModule::init,      &LogModule::end,          &StoreModule::init,
                       &StoreModule::end,     &AuthentModule::init,     &AuthentModule::end,
                       &ControlModule::init,  &ControlModule::end};
}

void set_engine_steps(const EngineSteps* steps) {
    g_steps = steps ? *steps : engine_default_steps();
}

int engine_start() {
    // Folders that someone else could change are refused before anything is read there.
    if (g_steps.check_folders()) return 1;
    if (g_steps.load_store_catalog()) return 1;
    if (g_steps.log_init()) {
        (void)g_steps.close_store_catalog();
        return 1;
    }
    trace(TAG, "s t a r t  Cofferette");

    const char* reason = nullptr;
    if (g_steps.store_init()) {
        reason = "cannot init StoreModule";
    } else if (g_steps.authent_init()) {
        g_steps.store_end();
        reason = "cannot init AuthentModule";
    } else if (g_steps.control_init()) {
        g_steps.authent_end();
        g_steps.store_end();
        reason = "cannot init ControlModule";
    } else {
        return 0;
    }
    // Written while the trace still runs, and its file kept: the one record of the failure.
    trace_error(TAG, "%s", reason);
    g_steps.log_end(true);
    (void)g_steps.close_store_catalog();
    return 1;
}

int engine_stop() {
    g_steps.control_end();
    g_steps.authent_end();
    g_steps.store_end();
    trace(TAG, "s t o p  Cofferette");
    g_steps.log_end(false);
    return g_steps.close_store_catalog();
}
