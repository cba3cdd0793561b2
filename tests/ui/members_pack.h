// Packs of several files for the interface tests: built with the pack codec under the
// coffer key and added through the client, as the create-pack dialog would.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

// A stored name inside the pack ("a/b/c.txt") and the file's content.
using Member = std::pair<std::string, std::string>;

// The pack ids of every entry of the client's cached catalog.
std::set<std::string> catalog_pack_ids();

// Builds the pack from the members (sources written under work_folder) with the method for
// every member and the pack, adds it to the folder (empty: the root) with the subtype;
// returns its id, empty after a test failure.
std::string add_members_pack(const std::string& work_folder, const std::string& title,
                             const std::vector<Member>& members, const std::string& folder_id,
                             const std::string& subtype, int method);

// The same, made by hand instead of by the builder, so that the members may carry names the
// builder refuses ("../x"): stored uncompressed, the pack_info naming each as given. A subtype
// of several files.
std::string add_crafted_pack(const std::string& work_folder, const std::string& title,
                             const std::vector<Member>& members, const std::string& folder_id);

}  // namespace uitest
