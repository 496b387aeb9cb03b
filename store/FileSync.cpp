#include "store/FileSync.h"

#include <system_error>
#include <utility>

namespace {

// Throws what the failed call said, naming the call and its file.
[[noreturn]] void Fail(const TFileError& error, const std::string& path)
{
    throw std::system_error(error.Code, error.Call + (" " + path));
}

bool Missing(const TFileError& error)
{
    return error.Code == std::errc::no_such_file_or_directory;
}

} // namespace

TFileSync::TFileSync(std::string path, TSyncData syncData) : Path_(std::move(path)), SyncData_(std::move(syncData))
{
}

void TFileSync::Sync()
{
    TFileIdentity named;
    if (const TFileError error = PlatformFile::IdentityOf(Path_, named)) {
        if (!Missing(error))
            Fail(error, Path_);
        File_ = TPlatformFile();
        return;
    }
    const bool same = File_.IsOpen() && named == Opened_;
    if (!same && !OpenNamedFile())
        return;
    if (const TFileError error = SyncData_(File_))
        Fail(error, Path_);
}

bool TFileSync::OpenNamedFile()
{
    File_ = TPlatformFile();
    TPlatformFile file;
    if (const TFileError error = TPlatformFile::Open(Path_, TPlatformFile::TUse::Read, file)) {
        if (Missing(error))
            return false;
        Fail(error, Path_);
    }
    TFileIdentity opened;
    if (const TFileError error = file.Identity(opened))
        Fail(error, Path_);
    // The file's name is an entry in the folder, which the file's own sync does not make durable.
    // A failure leaves the file closed, so the next sync tries the folder again.
    const std::string folder = PlatformFile::FolderOf(Path_);
    if (const TFileError error = PlatformFile::SyncFolder(folder))
        Fail(error, folder);
    File_ = std::move(file);
    Opened_ = opened;
    return true;
}
