// What one client session holds: the request machinery's ids and counter, the client
// document with its bookmarks, the selection slots, the session's flags and the masked
// coffer key, the progress job. Only the data manager's own units read it, through
// session_state().
#pragma once

#include "client/client_document.h"
#include "client/progress_job.h"
#include "client/request.h"
#include "core/secret.h"
#include "core/time_value.h"
#include "core/xml_document.h"

#include <cstdint>
#include <string>

namespace DataMan {

// A selection slot: its open flag and the id it stands on (kept when it closes).
struct SelectionSlot {
    bool open = false;
    std::string id;
};

struct SessionState {
    SessionState();

    RequestState request;

    xml doc;
    unsigned short bookmarks[BM_COUNT];

    bool logged_in = false;
    bool coffer_open = false;
    bool user_open = false;
    int server_offset = 0;
    Timestamp locked_until = 0;

    bool catalog = false;
    SelectionSlot entry;
    bool entry_file = false;
    SelectionSlot cur_dir;
    SelectionSlot cur_pack;
    bool cur_file = false;
    bool object_cache = false;

    // The coffer key under the key-file mask, and whether one is held (a masked byte may
    // well be 0).
    Secret masked_key;
    bool key_held = false;

    uint64_t pack_decrypts = 0;
    uint64_t catalog_file_reads = 0;

    // The status bar's figures of the cached catalog, counted while it was prepared: the
    // catalog element they were counted for (null when none), its packs and their megabytes.
    struct CatalogFigures {
        const void* catalog = nullptr;
        int packs = 0;
        double megabytes = 0;
    } catalog_figures;

    // The long job running now, with the transfer rates learned in this session.
    Progress::JobState progress;
};

// The state of the current session (see DataMan::Session).
SessionState& session_state();

}  // namespace DataMan
