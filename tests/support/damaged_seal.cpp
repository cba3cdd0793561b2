#include "tests/support/damaged_seal.h"

#include "codec/envelope.h"
#include "codec/pack_header.h"
#include "codec/pack_info.h"
#include "core/base64.h"
#include "engine/store/store_layout.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

void damage_pack_seal(const std::string& pack_file, const std::string& key) {
    PackHeader header;
    ASSERT_EQ(pack_read_header(pack_file, header), 0) << pack_file;
    ASSERT_TRUE(header.pack_info && !header.pack_info->empty()) << pack_file;
    const std::string& sealed = *header.pack_info;
    std::string raw;
    ASSERT_EQ(base64_decode(sealed, raw), 0);
    ASSERT_GE(raw.size(), 16u);
    // A bit of the last block: its NUL and padding no longer check out. Which bit that takes
    // depends on the key, so the first that does is kept.
    std::string damaged, text;
    for (std::size_t bit = 0; bit < 128 && damaged.empty(); ++bit) {
        std::string flipped = raw;
        flipped[raw.size() - 16 + bit / 8] ^= static_cast<char>(1 << (bit % 8));
        const std::string candidate = base64_encode(flipped);
        if (pack_info_unseal(candidate, key.c_str(), text) != 0) damaged = candidate;
    }
    ASSERT_FALSE(damaged.empty());
    // The plain content goes to the temporary folder, never beside a stored file.
    const std::string plain = temp_file_name();
    ASSERT_EQ(decrypt_file(pack_file, plain, key.c_str(), nullptr), 0) << pack_file;
    ASSERT_EQ(encrypt_file(plain, pack_file, key.c_str(), damaged.c_str(), header.owner.c_str(), nullptr), 0);
    std::filesystem::remove(plain);
}

std::vector<std::string> stored_pack_files(const std::vector<std::string>& containers,
                                           const std::string& pack_id) {
    std::vector<std::string> found;
    for (const std::string& container : containers)
        for (const auto& e : std::filesystem::recursive_directory_iterator(container))
            if (e.path().filename() == pack_file_name(pack_id)) found.push_back(e.path().string());
    return found;
}

}  // namespace testsupport
