/* For measurement only: loaded with LD_PRELOAD, makes fsync, fdatasync and sync_file_range return
 * at once without syncing anything, so a run beside a normal one shows what the disk's syncs cost.
 * Nothing written under it is durable: never use it for real records.
 *
 *   cc -shared -fPIC -o build/nosync.so bench/nosync.c
 *   LD_PRELOAD=$PWD/build/nosync.so build/bin/lockgate --headless --dir DIR
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>

int fsync(int fd)
{
    (void)fd;
    return 0;
}

int fdatasync(int fd)
{
    (void)fd;
    return 0;
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags)
{
    (void)fd;
    (void)offset;
    (void)nbytes;
    (void)flags;
    return 0;
}
