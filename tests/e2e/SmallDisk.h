#pragma once

#include <string>

#include "support/TempDir.h"

/// A small file system of a test's own: an ext4 image of 1 KiB blocks on a loop device, mounted in a
/// mount namespace of the test process's own, so that it goes with the process however the test
/// ends. Needs root, mkfs.ext4 and a free loop device; Error() says why there is none.
class SmallDisk {
public:
    explicit SmallDisk(int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    /// Why the disk could not be made; empty when it is mounted.
    const std::string& Error() const { return Error_; }
    /// The mounted folder, with a trailing separator.
    const std::string& Path() const { return Path_; }
    /// Takes all free space but `spareKiB` with a file of its own.
    void Fill(int spareKiB = 0) const;
    /// Gives back what Fill() took.
    void Unfill() const;

private:
    TempDir Dir_;
    std::string Path_;
    std::string Error_;
};
