#include "OpenFileName.h"

#include <filesystem>

std::string OpenFileName(const TPlatformFile& file)
{
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.Native())).filename().string();
}
