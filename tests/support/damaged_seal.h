// A pack's sealed description damaged: one bit of its cipher text flipped before the pack
// file's envelope was made, as a writer whose memory failed or a crafted copy leaves it. The
// envelope's checksum holds, so the store hands the file out; only the description no longer
// reads under the coffer key.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Flips one bit of the sealed description of the pack file and makes its envelope again
// around the same content, in place. A test failure when the file has no description.
void damage_pack_seal(const std::string& pack_file, const std::string& key);

// The pack's file in each of the container folders, in their order.
std::vector<std::string> stored_pack_files(const std::vector<std::string>& containers,
                                           const std::string& pack_id);

}  // namespace testsupport
