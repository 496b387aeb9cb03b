#pragma once

/// The name of an SQLite file layer (VFS) over the system's that gives every region of a
/// database's "-shm" index its disk blocks before SQLite stores into the mapping. SQLite grows the
/// index by writing one byte at the end of each 4 KiB page; on a file system of smaller blocks the
/// rest of the page stays a hole, and the first store into it on a full disk kills the process with
/// SIGBUS. Through this layer a full disk is an SQLite error instead ("database or disk is full").
/// Registered at the first call.
const char* ShmAllocatingVfs();
