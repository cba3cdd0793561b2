// The order of a store's copies. Each container keeps a record of its own (COPY_RECORD_NAME in
// its folder) with the store's identity and its generation: a container that missed a write
// of the store is behind every container that took it, so the newest copy can be told at
// every start, however the containers come and go. The record also names the containers
// that left the store (dropped while away, or deleted), so one named again is known.
// A store whose containers have no record reads as it always did: all of them are equal.
// A record that carries another store's identity than the primary's counts as none.
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace StoreHandler {

// The highest generation a record or the setting may name. A record that names more is
// damaged; the order is never raised past it, so a number never grows a digit or wraps.
constexpr uint64_t MAX_COPY_GENERATION = 999'999'999'999'999'999;

struct CopyRecord {
    bool present = false;  // the container has a record
    std::string store;     // the store's identity: 16 hexadecimal digits
    uint64_t generation = 0;
    struct Left {
        uint64_t generation;  // the generation at which it left
        std::string folder;
    };
    std::vector<Left> left;
    // A copy that took writes this one missed: its generation (0: none known), the
    // identifier counter of its store catalog and its folder.
    uint64_t newer = 0;
    uint64_t newer_counter = 0;
    std::string newer_folder = {};
    // The generation from which every copy holds the passwords in force, when this copy missed
    // a write of them (0: none missed): its own passwords may be replaced ones.
    uint64_t passwords = 0;
    // The container has a record that cannot be read: its age is unknown, not 0. Such a copy
    // is never the newest over one whose record reads, unless the setting names its folder as
    // the holder of the newest generation this program saw (witnessed: it then ranks at that).
    bool damaged = false;
    bool witnessed = false;
};

std::string format_copy_record(const CopyRecord& record);
// ERR_BAD_DATA for a text that is no record.
[[nodiscard]] int parse_copy_record(const std::string& text, CopyRecord& out);
// The container's record; one that has none gives present = false and 0. 1 when the
// container cannot be read or its record is damaged (damaged then says whether a record is
// there).
[[nodiscard]] int read_copy_record(xml& doc, int store, int container, CopyRecord& out);
// The same for a container folder that the catalog need not list.
[[nodiscard]] int read_copy_record_at(const std::string& folder, CopyRecord& out);

// After a store write of this session that some containers of the store missed: every
// container that took all of them is raised past every container that missed one, unless it
// already is. A container whose record cannot be written stays behind by its record only.
// The containers that missed it are told, where they still take a record, which copy is
// newer: a start through them by any account then knows it is behind.
// 1 with TEXT_COPY_ORDER_NOT_RECORDED when the order had to be raised and no container could
// take it: nothing then tells the copies that hold the write from those that missed it, so
// the write is not reported done.
[[nodiscard]] int keep_copy_order(xml& doc, int store);
// After a write of the authentication database or a key file, done: the containers of the
// store that did not take it (not in `took`) learn, where they still take a record, from which
// generation on the copies hold the passwords in force.
void note_missed_passwords(xml& doc, int store, const std::vector<int>& took);
// A container leaves the store (dropped at a start, or deleted): the records of the others
// name it and go one generation past every known one. 1 with TEXT_COPY_ORDER_NOT_RECORDED
// when none of the newest others could record it; then no record names it.
[[nodiscard]] int note_container_left(xml& doc, int store, const std::string& folder);
// The leaving of a container dropped from the catalog for good that note_container_left could
// not record: every later write of its store records it first, and fails while it cannot
// (its folder's copies would otherwise count as new as the rest when named again).
void record_leaving_later(xml& doc, int store, const std::string& folder);
// A container joins the store with a copy of its reference: its record takes the newest
// generation, and no record names its folder as left any more.
void note_container_joined(xml& doc, int store, int container);
// After a check that left every container like the reference: those behind take its
// generation.
void settle_copy_order(xml& doc, int store, const std::vector<int>& left_unlike);

// The newest container of the store by its record; -1 when no container has a record that
// reads or the newest is not ahead of every other (all equal). A container whose record is
// damaged is behind every record that reads.
int newest_container(xml& doc, int store);
// Whether the copy in the container is behind the one in `than` by their records.
bool copy_behind(xml& doc, int store, int container, int than);
// The generation of the container as this session knows it (0 without a record, and for a
// damaged one that no setting witnesses).
uint64_t copy_generation(xml& doc, int store, int container);
// Whether a record of the store's containers names the folder as one that left, at or after
// the generation that folder's own record holds.
bool copy_left_store(xml& doc, int store, const std::string& folder);

// What this program saw last of the main store, kept in the settings: the store's
// identity, its newest generation and the folder of the container that held it.
struct RememberedCopy {
    std::string store;
    uint64_t generation = 0;
    std::string folder;
    uint64_t counter = 0;  // its identifier counter, where a record names it
};
// Empty (generation 0) when nothing is remembered.
RememberedCopy remembered_copy();

// Reads a setting that names the main store and one of its generations (its "store" and
// "generation"); false when it is missing or unreadable or its generation is not digits alone.
// The generation comes as written: each caller has its own rule for one past
// MAX_COPY_GENERATION. The last error is kept.
[[nodiscard]] bool read_generation_setting(const char* name, const char* root, xml& setting,
                                           std::string& store, uint64_t& generation);

// The newest copy that a record of a copy behind it names (the store's identity, its
// generation, folder and identifier counter); generation 0 when no record names one.
RememberedCopy noted_newer_copy(xml& doc, int store);

// The newest password change that a record of a copy behind it says it missed (the generation
// from which the copies hold it); 0 when no record says so.
uint64_t missed_password_change(xml& doc, int store);

// Forgets what this session read of the records (at the catalog's load and close).
void forget_copy_records();

}  // namespace StoreHandler
