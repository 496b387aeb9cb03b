#include "store/FileSync.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "base/Descriptor.h"

namespace {

// Throws what the failed call set in errno, naming the call and its file.
[[noreturn]] void Fail(const std::string& call, const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), call + " " + path);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

TFileSync::TFileSync(std::string path, TSyncData syncData) : Path_(std::move(path)), SyncData_(std::move(syncData))
{
}

void TFileSync::Sync()
{
    const std::optional<TIdentity> named = IdentityOf(AT_FDCWD, Path_.c_str(), 0);
    if (!named) {
        if (errno != ENOENT)
            Fail("statx", Path_);
        File_.reset();
        return;
    }
    const bool same = File_ && *named == Opened_;
    if (!same && !OpenNamedFile())
        return;
    if (SyncData_(File_->Fd()) != 0)
        Fail("fdatasync", Path_);
}

bool TFileSync::OpenNamedFile()
{
    File_.reset();
    TDescriptor file(::open(Path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0) {
        if (errno == ENOENT)
            return false;
        Fail("open", Path_);
    }
    const std::optional<TIdentity> opened = IdentityOf(file.Fd(), "", AT_EMPTY_PATH);
    if (!opened)
        Fail("statx", Path_);
    // The file's name is an entry in the folder, which the file's own sync does not make durable.
    // A failure leaves the file closed, so the next sync tries the folder again.
    const std::string folderPath = FolderOf(Path_);
    const TDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd() < 0)
        Fail("open", folderPath);
    if (::fsync(folder.Fd()) != 0)
        Fail("fsync", folderPath);
    File_.emplace(file.Release());
    Opened_ = *opened;
    return true;
}

std::optional<TFileSync::TIdentity> TFileSync::IdentityOf(int folder, const char* path, int flags)
{
    // Only the identity is asked for: a look at the file's times would make the kernel give its
    // next write a fine-grained time stamp, and each sync would then have the inode to write too.
    struct statx found {};
    if (::statx(folder, path, flags, STATX_INO, &found) != 0)
        return std::nullopt;
    return TIdentity{makedev(found.stx_dev_major, found.stx_dev_minor), found.stx_ino};
}
