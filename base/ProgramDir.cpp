#include "base/ProgramDir.h"

#include <cstdlib>
#include <filesystem>

#include "base/PlatformFile.h"
#include "base/Process.h"

// Paths stay UTF-8 text here: std::filesystem reads and writes narrow text in the ANSI code page on
// Windows.
std::string ProgramDir()
{
    const std::optional<std::string> exe = Process::ExecutablePath();
    if (!exe) {
        const std::u8string current = std::filesystem::current_path().u8string();
        return WithTrailingSeparator(std::string(current.begin(), current.end()));
    }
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
