#include "SmallDisk.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* FillerName = ".filler";

// Appends blocks of `size` bytes until the disk takes no more.
void AppendUntilFull(int fd, size_t size)
{
    const std::vector<char> zeros(size, 0);
    while (::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size())) {
    }
}

} // namespace

SmallDisk::SmallDisk(int megabytes)
{
    if (::geteuid() != 0) {
        Error_ = "mounting a small file system needs root";
        return;
    }
    // Mounts made from here on are this process's and its children's only, and end with them.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const std::string image = Dir_.File("disk.img");
    const std::string mountPoint = Dir_.File("disk");
    std::filesystem::create_directory(mountPoint);
    const std::string make = "truncate -s " + std::to_string(megabytes) + "M " + image + " && mkfs.ext4 -q -F -b 1024 "
                             + image + " >/dev/null 2>&1 && mount -o loop " + image + " " + mountPoint;
    if (std::system(make.c_str()) != 0) {
        Error_ = "cannot make and mount a small file system (" + make + ")";
        return;
    }
    Path_ = mountPoint + "/";
}

SmallDisk::~SmallDisk()
{
    if (!Path_.empty())
        ::umount2(Path_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill(int spareKiB) const
{
    // Held back while the rest fills up, then given back: that much stays free.
    const std::string spare = Path_ + ".spare";
    const int held = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<char> kib(1024, 0);
    for (int i = 0; i < spareKiB; ++i)
        (void)!::write(held, kib.data(), kib.size());
    ::close(held);
    const int fd = ::open((Path_ + FillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    AppendUntilFull(fd, 64 * 1024);
    AppendUntilFull(fd, 1024);
    ::close(fd);
    ::unlink(spare.c_str());
}

void SmallDisk::Unfill() const
{
    ::unlink((Path_ + FillerName).c_str());
}
