// What the copies' own store files say of their order. Every write of a store file stamps
// all its copies with one time, so a copy whose file is stamped later than the same file in
// another copy took a write that the other missed, whatever the records claim, provided
// the two share stamps of files that neither rewrote since.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace StoreHandler {

// A container of the store holding a copy of some store file stamped later than the same
// file in `reference` (and not later than now), and another stamped as in it, each pair
// compared in the coarser step of the two (a disk that keeps coarse times): its index, with
// the file's name in `file`; -1 when none does, or when the reference cannot be listed.
// With `only`, just the files it accepts count as stamped later.
int copy_with_newer_files(xml& doc, int store, int reference, std::string& file,
                          bool (*only)(const std::string& name) = nullptr);

}  // namespace StoreHandler
