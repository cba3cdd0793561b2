// A real store for engine and client tests: made from an init document in one to three
// containers under the test's own folder, with the engine configuration pointing at the
// first container and the store catalog loaded. Every later engine test makes its store
// with it.
//
//   class PackTest : public testsupport::StoreFixture {
//   protected:
//       PackTest() { store_options.containers = 3; }
//   };
#pragma once

#include "core/xml_document.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir_test.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct StoreOptions {
    int containers = 1;                // 1 to 3
    bool load_catalog = true;          // load the store catalog after making the store
    std::string store_size = "10000";  // MB
};

// The names of the default init document.
constexpr const char* STORE_PROGRAM_NAME = "Cofferette";
constexpr const char* STORE_COFFER_ID = "Cofferette";
constexpr const char* STORE_HOLDER_NAME = "Test Holder";
constexpr const char* STORE_ADMIN_ID = "adm00001";
constexpr const char* STORE_ADMIN_LOGIN = "admin";
constexpr const char* STORE_ADMIN_PASSWORD = "admin-pass";
constexpr const char* STORE_USER_ID = "usr00001";
constexpr const char* STORE_USER_LOGIN = "alice";
constexpr const char* STORE_USER_PASSWORD = "alice-pass";
// 28 characters, the form of a key stamp.
constexpr const char* STORE_KEY_STAMP = "c3RhbXBvZnRoZXRlc3RrZXkxMjM=";

// The default init document: program "Cofferette" with its home, store "00" in the given
// containers, the coffer "Cofferette", the users "admin" and "alice", and the first coffer
// catalog.
void build_init_document(xml& doc, const std::string& home_dir, const std::vector<std::string>& containers,
                         const std::string& store_size = "10000");

class StoreFixture : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Container folder i ("<root>/disk<i>/" + CONTAINER_FOLDER_NAME).
    std::string container(int i) const;
    std::vector<std::string> containers() const;
    // The engine's home folder (under the test's temporary base).
    std::string home_dir() const;
    // Full path of a store file in container i.
    std::string container_file(int i, const std::string& name) const;

    // Makes the store from the init document and configures the engine; loads the catalog
    // when asked. 0 or 1 with the last error.
    int make_store(xml& init);
    // Points the engine configuration at the container as primary.
    int configure(const std::string& primary_container);

    StoreOptions store_options;
    std::unique_ptr<ScriptedPrompt> prompt;
};

}  // namespace testsupport
