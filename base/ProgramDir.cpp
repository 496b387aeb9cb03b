#include "base/ProgramDir.h"

#include <cstdlib>
#include <filesystem>

#include "base/PlatformFile.h"
#include "base/Process.h"
#include "base/Utf8Path.h"

std::string ProgramDir()
{
    const std::optional<std::string> exe = Process::ExecutablePath();
    if (!exe)
        return WithTrailingSeparator(Utf8Text(std::filesystem::current_path()));
    return WithTrailingSeparator(PlatformFile::FolderOf(*exe));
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
