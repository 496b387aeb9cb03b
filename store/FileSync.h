#pragma once

#include <functional>
#include <string>

#include "base/PlatformFile.h"

/// The call that makes an open file's written data durable: TPlatformFile::SyncData, or a stand-in
/// that answers as it does.
using TSyncData = std::function<TFileError(const TPlatformFile& file)>;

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
    /// Opens the file the path names now and syncs its folder; false when there is none.
    bool OpenNamedFile();

    const std::string Path_;
    const TSyncData SyncData_;
    TPlatformFile File_;
    /// The open file's, to notice the path naming another one.
    TFileIdentity Opened_;
};
