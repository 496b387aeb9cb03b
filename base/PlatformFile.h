#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

/// A system call that failed: its name, for messages, and what it said. Clear when nothing failed.
/// The code compares with std::errc on every platform.
struct TFileError {
    const char* Call = "";
    std::error_code Code;

    explicit operator bool() const { return static_cast<bool>(Code); }
};

/// Which file a name leads to: two names of one file give the same identity.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Number = 0;

    bool operator==(const TFileIdentity&) const = default;
};

/// A file open in the system, closed however its scope ends. The operations on files go through
/// here and the PlatformFile functions, so that no other part of the program names a system call.
class TPlatformFile {
public:
    enum class TUse {
        /// Reading an existing file.
        Read,
        /// Reading and writing an existing file.
        ReadWrite,
        /// Appending, the file made (rw-r--r--) when there is none; never through a symbolic link
        /// (too_many_symbolic_link_levels) and never waiting for a reader (a FIFO).
        Append,
    };

    /// Opens the file `path` names into `file`.
    static TFileError Open(const std::string& path, TUse use, TPlatformFile& file);

    TPlatformFile() = default;
    ~TPlatformFile();
    TPlatformFile(TPlatformFile&& other) noexcept;
    TPlatformFile& operator=(TPlatformFile&& other) noexcept;
    TPlatformFile(const TPlatformFile&) = delete;
    TPlatformFile& operator=(const TPlatformFile&) = delete;

    bool IsOpen() const { return Native_ != Closed; }
    /// The system's own handle (a descriptor here), for a test's look at the file.
    std::intptr_t Native() const { return Native_; }

    /// Makes the data written to the file durable (not its times).
    TFileError SyncData() const;
    /// Takes the file for this process alone until it is closed, or fails at once
    /// (operation_would_block) while another holds it.
    TFileError TryLockExclusive() const;
    /// Appends all of `bytes`; when only part of them could be written, that part is cut off again.
    TFileError AppendWhole(std::string_view bytes) const;
    /// Gives the file's first `length` bytes their blocks on the disk. A full disk, or a used-up
    /// quota, is no_space_on_device; a file system that cannot do it says operation_not_supported.
    TFileError Allocate(uint64_t length) const;
    TFileError Identity(TFileIdentity& identity) const;

private:
    static constexpr std::intptr_t Closed = -1;

    explicit TPlatformFile(std::intptr_t native) : Native_(native) {}

    std::intptr_t Native_ = Closed;
};

/// What reading a whole file gave.
struct TFileBytes {
    enum class TStatus { Read, Missing, Folder, NotRegular, TooLarge, Failed };
    TStatus Status = TStatus::Read;
    /// The file's bytes, when read.
    std::string Bytes;
    /// Why it failed.
    TFileError Error;
};

/// The operations on files named by their paths.
namespace PlatformFile {

/// The folder `path` is in: "." for a bare name.
std::string FolderOf(const std::string& path);

/// The bytes of the regular file `path`, of at most `maxBytes`, read without waiting: a FIFO or a
/// device at the path is no file to read. A path whose folder is missing is missing too.
TFileBytes ReadRegularFile(const std::string& path, uint64_t maxBytes);

/// Replaces the file `path` with one holding `content`, or leaves it as it was: the content is
/// written to a temporary file beside it, with the old file's permissions (rw-r----- when there is
/// none), synced, renamed over `path`, and the folder synced, so that after a crash the old file or
/// the new one is there whole. `path` is not followed: a link there is replaced. A file this process
/// may not write is left alone (permission_denied), although its folder would let the rename through.
TFileError ReplaceFile(const std::string& path, std::string_view content);

/// Makes an empty file of a new name beside `beside` ("<beside>.XXXXXX") with a new file's
/// permissions (rw-rw-rw- less the umask), and tells its name.
TFileError MakeTemporaryFile(const std::string& beside, std::string& name);

/// Gives the file `from` the name `to` as well, unless `to` names something already (file_exists):
/// a file that turns up there meanwhile is never replaced. `from` may keep its name too.
TFileError LinkWithoutReplacing(const std::string& from, const std::string& to);

/// Makes the folder's entries durable: the names of files made, renamed or removed in it.
TFileError SyncFolder(const std::string& folder);

/// The identity of the file `path` names, links followed; no_such_file_or_directory when none.
TFileError IdentityOf(const std::string& path, TFileIdentity& identity);

} // namespace PlatformFile
