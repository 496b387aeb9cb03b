/* For measurement only: preloaded, it makes the disk's sync calls return at once, so that a
 * benchmark shows what a build would do with a free sync. Never used by the product or tests.
 *   cc -shared -fPIC -O2 -o nosync.so bench/nosync.c && LD_PRELOAD=./nosync.so lockgate ... */
#define _GNU_SOURCE
#include <sys/types.h>

int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int sync_file_range(int fd, off_t offset, off_t nbytes, unsigned int flags)
{
    (void)fd; (void)offset; (void)nbytes; (void)flags;
    return 0;
}
