#include "base/ProgramDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string ProgramDir()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return WithTrailingSeparator(std::filesystem::current_path().string());
    return WithTrailingSeparator(exe.parent_path().string());
}

std::string WithTrailingSeparator(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string FileFromEnvironmentOrProgramDir(const char* variable, const std::string& relative)
{
    const char* path = std::getenv(variable);
    return path != nullptr && *path != '\0' ? path : ProgramDir() + relative;
}
