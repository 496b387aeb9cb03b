#pragma once

#include <functional>
#include <string>

/// Stands in for the disk under the code of this test program: fsync and fdatasync are defined in
/// it in place of the system's. While it lives, each sync is told to `hook` with the full name of
/// the file or folder synced, and fails with EIO when the hook answers true; otherwise it is the
/// system's.
class RecordedSyncs {
public:
    using Hook = std::function<bool(const std::string& synced)>;

    explicit RecordedSyncs(Hook hook);
    ~RecordedSyncs();
    RecordedSyncs(const RecordedSyncs&) = delete;
    RecordedSyncs& operator=(const RecordedSyncs&) = delete;
};
