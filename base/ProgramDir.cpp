#include "base/ProgramDir.h"

#include <cstdlib>
#include <filesystem>

#include "base/Process.h"

std::string ProgramDir()
{
    const std::optional<std::string> exe = Process::ExecutablePath();
    if (!exe)
        return WithTrailingSeparator(std::filesystem::current_path().string());
    return WithTrailingSeparator(std::filesystem::path(*exe).parent_path().string());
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
