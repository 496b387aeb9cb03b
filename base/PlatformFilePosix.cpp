#include "base/PlatformFile.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "base/Descriptor.h"

namespace {

// What the failed call `call` left in errno.
TFileError Failed(const char* call)
{
    return {call, std::error_code(errno, std::generic_category())};
}

int Fd(std::intptr_t native)
{
    return static_cast<int>(native);
}

// Writes all of `bytes` at the file's offset; the bytes written when it fails.
TFileError WriteAll(int fd, std::string_view bytes, size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed("write");
        if (n == 0)
            return {"write", std::make_error_code(std::errc::io_error)};
        written += static_cast<size_t>(n);
    }
    return {};
}

// Reads to the end, failing once more than `maxBytes` have come.
TFileError ReadAll(int fd, uint64_t maxBytes, std::string& bytes, bool& tooLarge)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed("read");
        if (n == 0)
            return {};
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > maxBytes) {
            tooLarge = true;
            return {};
        }
    }
}

// A new file of a unique name beside `beside`, open for writing, with the permissions `mode`.
TFileError CreateTemporary(const std::string& beside, mode_t mode, std::string& name, TDescriptor& file)
{
    name = beside + ".XXXXXX";
    file = TDescriptor(::mkstemp(name.data()));
    if (file.Fd() < 0)
        return Failed("mkstemp");
    if (::fchmod(file.Fd(), mode) != 0) {
        const TFileError error = Failed("fchmod");
        ::unlink(name.c_str());
        return error;
    }
    return {};
}

// The identity of the file `path` names from `folder`, with statx's `flags`. Only the identity is
// asked for: a look at the file's times would make the kernel give its next write a fine-grained
// time stamp, and each sync would then have the inode to write too.
TFileError IdentityAt(int folder, const char* path, int flags, TFileIdentity& identity)
{
    struct statx found {};
    if (::statx(folder, path, flags, STATX_INO, &found) != 0)
        return Failed("statx");
    identity = {makedev(found.stx_dev_major, found.stx_dev_minor), found.stx_ino};
    return {};
}

// The permissions a file made now gets for "rw-rw-rw-". The umask can only be read by setting it.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

TFileError TPlatformFile::Open(const std::string& path, TUse use, TPlatformFile& file)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    if (use == TUse::Read)
        flags |= O_RDONLY;
    else if (use == TUse::ReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return Failed("open");
    file = TPlatformFile(fd);
    return {};
}

TPlatformFile::~TPlatformFile()
{
    if (IsOpen())
        ::close(Fd(Native_));
}

TPlatformFile::TPlatformFile(TPlatformFile&& other) noexcept : Native_(std::exchange(other.Native_, Closed))
{
}

TPlatformFile& TPlatformFile::operator=(TPlatformFile&& other) noexcept
{
    TPlatformFile old(std::exchange(Native_, std::exchange(other.Native_, Closed)));
    return *this;
}

TFileError TPlatformFile::SyncData() const
{
    return ::fdatasync(Fd(Native_)) == 0 ? TFileError{} : Failed("fdatasync");
}

TFileError TPlatformFile::TryLockExclusive() const
{
    return ::flock(Fd(Native_), LOCK_EX | LOCK_NB) == 0 ? TFileError{} : Failed("flock");
}

TFileError TPlatformFile::AppendWhole(std::string_view bytes) const
{
    size_t written = 0;
    const TFileError error = WriteAll(Fd(Native_), bytes, written);
    // Appending leaves the offset at the end of the part written. Whoever holds the file locked
    // keeps other writers out meanwhile.
    const off_t end = error ? ::lseek(Fd(Native_), 0, SEEK_CUR) : 0;
    if (written > 0 && end >= static_cast<off_t>(written))
        (void)!::ftruncate(Fd(Native_), end - static_cast<off_t>(written));
    return error;
}

TFileError TPlatformFile::Allocate(uint64_t length) const
{
    if (::fallocate(Fd(Native_), 0, 0, static_cast<off_t>(length)) == 0)
        return {};
    // Either way nothing more can be stored.
    const int error = errno == EDQUOT ? ENOSPC : errno;
    return {"fallocate", std::error_code(error, std::generic_category())};
}

TFileError TPlatformFile::Identity(TFileIdentity& identity) const
{
    return IdentityAt(Fd(Native_), "", AT_EMPTY_PATH, identity);
}

std::string PlatformFile::FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TFileBytes PlatformFile::ReadRegularFile(const std::string& path, uint64_t maxBytes)
{
    const TDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Fd() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {TFileBytes::TStatus::Missing, "", {}};
        return {TFileBytes::TStatus::Failed, "", Failed("open")};
    }
    struct stat status {};
    if (::fstat(file.Fd(), &status) != 0)
        return {TFileBytes::TStatus::Failed, "", Failed("fstat")};
    if (!S_ISREG(status.st_mode))
        return {S_ISDIR(status.st_mode) ? TFileBytes::TStatus::Folder : TFileBytes::TStatus::NotRegular, "", {}};
    if (static_cast<uint64_t>(status.st_size) > maxBytes)
        return {TFileBytes::TStatus::TooLarge, "", {}};
    TFileBytes read;
    bool tooLarge = false;
    if (const TFileError error = ReadAll(file.Fd(), maxBytes, read.Bytes, tooLarge))
        return {TFileBytes::TStatus::Failed, "", error};
    if (tooLarge)
        return {TFileBytes::TStatus::TooLarge, "", {}};
    return read;
}

TFileError PlatformFile::ReplaceFile(const std::string& path, std::string_view content)
{
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    // The rename needs only the folder's permission: a file this process may not write would
    // otherwise be replaced all the same, and handed to this process's user.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return Failed("faccessat");
    const mode_t mode = exists ? old.st_mode & 07777 : 0640;
    std::string temporary;
    TDescriptor file(-1);
    if (const TFileError error = CreateTemporary(path, mode, temporary, file))
        return error;
    size_t written = 0;
    TFileError error = WriteAll(file.Fd(), content, written);
    // Synced before the rename, so that a crash leaves the old file or the new one whole.
    if (!error && ::fsync(file.Fd()) != 0)
        error = Failed("fsync");
    if (::close(file.Release()) != 0 && !error)
        error = Failed("close");
    if (!error && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = Failed("rename");
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The new name is an entry in the folder, which the file's own sync does not make durable.
    return SyncFolder(FolderOf(path));
}

TFileError PlatformFile::MakeTemporaryFile(const std::string& beside, std::string& name)
{
    TDescriptor file(-1);
    return CreateTemporary(beside, NewFileMode(), name, file);
}

TFileError PlatformFile::LinkWithoutReplacing(const std::string& from, const std::string& to)
{
    return ::link(from.c_str(), to.c_str()) == 0 ? TFileError{} : Failed("link");
}

TFileError PlatformFile::SyncFolder(const std::string& folder)
{
    const TDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file.Fd() < 0)
        return Failed("open");
    return ::fsync(file.Fd()) == 0 ? TFileError{} : Failed("fsync");
}

TFileError PlatformFile::IdentityOf(const std::string& path, TFileIdentity& identity)
{
    return IdentityAt(AT_FDCWD, path.c_str(), 0, identity);
}
