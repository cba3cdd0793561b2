// A pack: one file, a set of files or folder trees, compressed file by file into member
// records, joined, and encrypted as one envelope under the coffer key. The envelope header
// carries the owner in clear and the encrypted "pack_info", so a pack can be listed without
// decrypting its data. PackFile builds one pack or extracts one, then is thrown away.
#pragma once

#include "codec/pack_filelist.h"
#include "codec/pack_info.h"
#include "codec/progress.h"
#include "core/membuf.h"
#include "core/secret.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

struct MemberBytes;

class xml;
class MemberPool;
class PackStage;
class PlacementBatch;
struct FileStat;

// The name a file is stored under: the one given, or the source's file name; '\\' becomes '/'.
std::string pack_stored_name(const std::string& source, const char* stored_name);

class PackFile {
public:
    static constexpr size_t POOL_SIZE = 8192;
    static constexpr size_t TITLE_MAX = 255;  // bytes of the title that are kept
    static constexpr size_t OWNER_MAX = 31;   // bytes of the owner that are kept
    static constexpr size_t FIRST_PATH_MAX = 1024;
    static constexpr uint64_t HEADER_READ_MAX = 64u << 20;  // the envelope's header bound

    enum State : int { STATE_NEW = 0, STATE_OPEN = 1, STATE_EXTRACTED = 2 };

    PackFile();
    ~PackFile();  // removes a temporary file left by an interrupted build
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Starts a build: a new target is created once (so an unwritable place fails early; an
    // existing one stays until the pack replaces it) and the members go to a new temporary
    // file in the private temporary folder. ERR_BAD_PARAMETER, ERR_CREATE.
    [[nodiscard]] int open(const std::string& target, const std::string& title, const std::string& owner,
                           const std::string& pass_phrase);
    // Adds one file as the next member; without a stored name its own file name is used.
    // ERR_BAD_PARAMETER outside a build or for a name that could not be extracted again, ERR_NOT_EXIST for a
    // missing file (message ERR_FILE_NOT_EXIST), ERR_ALREADY_EXIST for a name already in the pack or one that
    // another member's path uses as a folder (or the other way round).
    [[nodiscard]] int add_file(const std::string& source, const char* stored_name, ProgressCallback callback,
                               int method);
    // Writes one member record at the file's current position. A failed compression shows
    // its message and keeps the compressor's code.
    [[nodiscard]] int write_member(const std::string& source, int fd, const std::string& stored_name,
                                   ProgressCallback callback, int method);
    // Ends the member list, builds the pack_info and encrypts the pack into the target. The
    // temporary file is removed in every case, a target made by open after a failed
    // encryption. ERR_NO_DATA
    // (message ERR_FAILED) for a pack without members. Outside a build it does nothing.
    [[nodiscard]] int close(int method, ProgressCallback callback);

    // The target of the next build is a new empty file of the private temporary base that the
    // caller made and hands over open for writing (fd, closed by this object): the pack is
    // written into it where it is, without opening it again.
    void write_into(int fd);
    // Builds a pack from a "filelist" document (completed in place), with every progress
    // event of a build. A failed or cancelled build leaves neither target nor temporary file.
    [[nodiscard]] int create_from_filelist(xml& filelist, const std::string& target,
                                           const std::string& pass_phrase, ProgressCallback callback);
    // The same for a pack small enough to be built wholly in memory (the one a build of
    // create_from_filelist keeps in memory too, byte for byte): its bytes go to pack and no
    // file is made. A file list that holds more fails with ERR_BUFFER_LENGTH before any event.
    [[nodiscard]] int create_in_memory(xml& filelist, const std::string& pass_phrase,
                                       ProgressCallback callback, std::string& pack);

    // Restores every member of a pack into the folder (created when missing). Every name is
    // checked first and the members are put in place only when all have decoded: a damaged
    // pack (ERR_BAD_DATA), a link on the way (ERR_CREATE) or any other failure leaves the folder as it
    // was; a cancel (ERR_CANCELLED) keeps the members complete before it. A member whose
    // existing file the callback may not replace (false to PROGRESS_ASK_REPLACE) is left out
    // and the others are restored. first_path, when given, receives the target path of the
    // pack's first file. With a batch (a run extracting many packs into one tree) the
    // decoded members are handed to it instead, to be put in place at the run's end.
    [[nodiscard]] int extract(const std::string& pack_path, const std::string& folder,
                              const std::string& pass_phrase, ProgressCallback callback,
                              std::string* first_path, PlacementBatch* batch = nullptr);

    // The same for a whole pack held in memory (taken over: it is decrypted where it lies);
    // name stands for it in trace lines. It is decoded in memory, without the events of a
    // file's decryption.
    [[nodiscard]] int extract_in_memory(std::string pack, const std::string& name, const std::string& folder,
                                        const std::string& pass_phrase, ProgressCallback callback,
                                        std::string* first_path, PlacementBatch* batch = nullptr);

    // A member an extraction left out, and why (the text id of pack_member_name_fault).
    struct LeftOutMember {
        std::string name;
        int reason = 0;
    };
    // From now on an extraction leaves out the members whose names are not safe, lists them
    // in left_out() and restores the others, where by default one such name refuses the whole
    // pack (ERR_BAD_DATA) before anything is written.
    void leave_out_unsafe_names() { leave_out_unsafe_ = true; }
    // Before anything is written an extraction shows the pack's members, as its description
    // lists them, to `approve`; when that answers false the extraction writes nothing and
    // succeeds, and declined() tells so. A caller deciding on the members thus needs no read
    // of the pack's header of its own.
    void approve_members_with(std::function<bool(const std::vector<PackMember>&)> approve) {
        approve_ = std::move(approve);
    }
    bool declined() const { return declined_; }
    // After an extraction that failed with ERR_BAD_DATA: true when the pack's description is
    // missing or does not read (a damaged seal, or another key), so nothing was written;
    // false when a member failed.
    bool description_unreadable() const { return description_unreadable_; }
    // The target folder of the next extraction as the caller holds it open, reached without
    // following a link: it is not opened again by its name. The caller keeps it open until
    // the extraction returns.
    void extract_into_open_folder(int dir_fd) { open_target_fd_ = dir_fd; }
    const std::vector<LeftOutMember>& left_out() const { return left_out_; }

    // The step of an extraction that decodes member index (its bytes in the plain content, a
    // file or memory) into a new temporary file beside its target; it touches nothing
    // else, so members can be decoded in any order (workers decode them so, reading the
    // plain content at offsets). ERR_BAD_DATA for a member that is not the one the file list
    // announced.
    [[nodiscard]] static int decode_member(const MemberBytes& member, PackStage& stage, size_t index,
                                           ProgressCallback callback);

    int state() const { return state_; }
    // The members of the pack being built; an extraction keeps none once they are planned.
    const std::vector<PackMember>& members() const { return members_; }
    const std::string& temp_path() const { return temp_path_; }

private:
    [[nodiscard]] int check_member(const std::string& source, const std::string& name, FileStat& st);
    void record_member(const std::string& source, std::string name, const FileStat& st);
    [[nodiscard]] int write_member_with(const std::string& source, int fd,
                                        const std::function<int()>& compress);
    [[nodiscard]] int write_member_in_memory(const std::string& source, const std::function<int()>& compress);
    [[nodiscard]] int build_from_filelist(xml& filelist, const std::string& target,
                                          const std::string& pass_phrase, ProgressCallback callback,
                                          std::string* bytes);
    [[nodiscard]] int add_pooled_file(MemberPool& pool, size_t index, const PackSource& s,
                                      ProgressCallback callback, int method);
    [[nodiscard]] int copy_pooled_member(MemberPool& pool, size_t index, const std::string& name,
                                         const PackSource& s, ProgressCallback callback, int method);
    [[nodiscard]] int build_members(const std::vector<PackSource>& sources, ProgressCallback callback,
                                    int method);
    [[nodiscard]] int build_members_pooled(const std::vector<PackSource>& sources, ProgressCallback callback,
                                           int method, unsigned workers);
    [[nodiscard]] int finish(int method, ProgressCallback callback);
    [[nodiscard]] int seal_into_target(int method, ProgressCallback callback);
    void open_target_in_place();
    void discard_temp();
    void abandon_build();
    void remove_made_target();
    // in_memory: the whole pack, when it is not read from pack_path.
    [[nodiscard]] int extract_into(const std::string& pack_path, std::string* in_memory,
                                   const std::string& folder, const std::string& pass_phrase,
                                   ProgressCallback callback, std::string* first_path, PlacementBatch* batch);
    [[nodiscard]] int plan_members(const std::string& pack_path, const std::string& folder,
                                   std::vector<PackMember>& members, PackStage& stage,
                                   std::vector<uint64_t>& sizes, uint64_t& total);
    // plain: the whole plain content (offset 0, its size), in a file or in memory; sizes: the
    // members' sizes, in the stage's order.
    [[nodiscard]] int restore_members(const MemberBytes& plain, const std::string& pack, PackStage& stage,
                                      const std::vector<uint64_t>& sizes, ProgressCallback callback);

    bool name_clashes_with_folder(const std::string& name) const;

    MemBuf names_;                             // its string table holds the stored names used so far
    std::unordered_set<std::string> folders_;  // the folder parts of those names
    std::string temp_path_;
    int temp_fd_ = -1;
    bool temp_unnamed_ = false;         // temp_path_ names the open file through /proc
    bool plain_in_memory_ = false;      // open() keeps the members in memory (a small build)
    bool plain_held_ = false;           // this build's members are in plain_, not in a file
    std::string plain_;                 // the plain content of a build held in memory
    std::string* bytes_out_ = nullptr;  // a build in memory: the finished pack goes here
    int target_fd_ = -1;                // the target, written in place (see open_target_in_place)
    int given_target_fd_ = -1;          // the target the caller made and handed over (write_into)
    std::string target_;
    bool made_target_ = false;  // the target is ours to remove when the build fails
    std::string title_;
    std::string owner_;
    Secret pass_phrase_;
    int state_ = STATE_NEW;
    std::vector<PackMember> members_;
    bool leave_out_unsafe_ = false;
    int open_target_fd_ = -1;  // see extract_into_open_folder
    std::function<bool(const std::vector<PackMember>&)> approve_;
    bool declined_ = false;
    bool description_unreadable_ = false;
    std::vector<LeftOutMember> left_out_;
    std::vector<bool> left_out_at_;  // per member of the pack's own list: left out
};
