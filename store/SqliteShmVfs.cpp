#include "store/SqliteShmVfs.h"

#include <cstdint>
#include <string>
#include <system_error>

#include <soci/sqlite3/soci-sqlite3.h> // also declares the SQLite C API, in namespace sqlite_api

#include "base/PlatformFile.h"

namespace {

using namespace sqlite_api;

/// An open file of this layer: the system layer's file follows it in the same block.
struct TFile {
    sqlite3_file Base;
    sqlite3_file* Real;
    /// A database's name, which SQLite keeps until the file closes; none for its other files.
    const char* Database;
};

sqlite3_file* RealOf(sqlite3_file* file)
{
    return reinterpret_cast<TFile*>(file)->Real;
}

/// Calls the system layer's method of the same place.
template <auto Method>
struct TForward;
template <typename R, typename... A, R (*sqlite3_io_methods::*Method)(sqlite3_file*, A...)>
struct TForward<Method> {
    static R Call(sqlite3_file* file, A... args)
    {
        sqlite3_file* real = RealOf(file);
        return (real->pMethods->*Method)(real, args...);
    }
};

// Gives the mapped part of the index its blocks, so that no store into the mapping meets a hole.
int AllocateIndex(const std::string& path, uint64_t length)
{
    TPlatformFile index;
    // An index we may only read is mapped read-only: nothing will be stored into it.
    if (TPlatformFile::Open(path, TPlatformFile::TUse::ReadWrite, index))
        return SQLITE_OK;
    const TFileError error = index.Allocate(length);
    if (!error || error.Code == std::errc::operation_not_supported)
        return SQLITE_OK;
    return error.Code == std::errc::no_space_on_device ? SQLITE_FULL : SQLITE_IOERR_SHMSIZE;
}

int MapShm(sqlite3_file* file, int region, int size, int extend, void volatile** mapped)
{
    const auto* self = reinterpret_cast<TFile*>(file);
    const int rc = self->Real->pMethods->xShmMap(self->Real, region, size, extend, mapped);
    if (rc != SQLITE_OK || *mapped == nullptr || self->Database == nullptr)
        return rc;
    const uint64_t length = static_cast<uint64_t>(region + 1) * static_cast<uint64_t>(size);
    const int allocated = AllocateIndex(std::string(self->Database) + "-shm", length);
    // SQLite keeps what it is handed even with an error: a refused region must not be handed out.
    // It asks again, through here, at its next need.
    if (allocated != SQLITE_OK)
        *mapped = nullptr;
    return allocated;
}

const sqlite3_io_methods Methods = {
    3,
    TForward<&sqlite3_io_methods::xClose>::Call,
    TForward<&sqlite3_io_methods::xRead>::Call,
    TForward<&sqlite3_io_methods::xWrite>::Call,
    TForward<&sqlite3_io_methods::xTruncate>::Call,
    TForward<&sqlite3_io_methods::xSync>::Call,
    TForward<&sqlite3_io_methods::xFileSize>::Call,
    TForward<&sqlite3_io_methods::xLock>::Call,
    TForward<&sqlite3_io_methods::xUnlock>::Call,
    TForward<&sqlite3_io_methods::xCheckReservedLock>::Call,
    TForward<&sqlite3_io_methods::xFileControl>::Call,
    TForward<&sqlite3_io_methods::xSectorSize>::Call,
    TForward<&sqlite3_io_methods::xDeviceCharacteristics>::Call,
    MapShm,
    TForward<&sqlite3_io_methods::xShmLock>::Call,
    TForward<&sqlite3_io_methods::xShmBarrier>::Call,
    TForward<&sqlite3_io_methods::xShmUnmap>::Call,
    TForward<&sqlite3_io_methods::xFetch>::Call,
    TForward<&sqlite3_io_methods::xUnfetch>::Call,
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* self = reinterpret_cast<TFile*>(file);
    auto* system = static_cast<sqlite3_vfs*>(vfs->pAppData);
    self->Base.pMethods = nullptr;
    self->Real = reinterpret_cast<sqlite3_file*>(self + 1);
    self->Database = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? name : nullptr;
    const int rc = system->xOpen(system, name, self->Real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (self->Real->pMethods != nullptr)
        self->Base.pMethods = &Methods;
    return rc;
}

} // namespace

const char* ShmAllocatingVfs()
{
    static const char* const name = [] {
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        // The system layer's other methods take the layer they were called through only for its
        // settings, which the copy has.
        static sqlite3_vfs vfs = *system;
        vfs.pNext = nullptr;
        vfs.szOsFile = static_cast<int>(sizeof(TFile)) + system->szOsFile;
        vfs.zName = "lockgate-shm";
        vfs.pAppData = system;
        vfs.xOpen = Open;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}
