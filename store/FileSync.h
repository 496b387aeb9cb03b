#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "base/Descriptor.h"

/// The call that makes an open file's written data durable: fdatasync, or a stand-in that answers
/// as it does (0, or -1 with errno set).
using TSyncData = std::function<int(int fd)>;

/// Makes the data written to the file at a path durable, whoever wrote it. The file is kept open
/// while the path names the same file; the first time it names a file, the folder is synced too, so
/// that the file's name survives a power loss as well as its data.
class TFileSync {
public:
    TFileSync(std::string path, TSyncData syncData);

    /// Syncs the file; a path that names no file has nothing to sync. Throws std::system_error
    /// naming the call and the file when one fails.
    void Sync();

private:
    /// Which file a path names.
    struct TIdentity {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const TIdentity&) const = default;
    };

    /// Opens the file the path names now and syncs its folder; false when there is none.
    bool OpenNamedFile();
    /// The identity of the file `path` names, looked up from `folder` with statx's `flags`; none
    /// when the call fails, with errno set.
    static std::optional<TIdentity> IdentityOf(int folder, const char* path, int flags);

    const std::string Path_;
    const TSyncData SyncData_;
    std::optional<TDescriptor> File_;
    /// The open file's, to notice the path naming another one.
    TIdentity Opened_;
};
