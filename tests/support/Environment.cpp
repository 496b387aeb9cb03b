#include "support/Environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include "base/CodePage.h"
#endif

// The C library's own environment: on Windows the one the C runtime and the DLLs sharing it read,
// which _putenv_s keeps in step with the process's.
void SetEnvironment(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void SetEnvironmentDefault(const std::string& name, const std::string& value)
{
    if (std::getenv(name.c_str()) == nullptr)
        SetEnvironment(name, value);
}

void UnsetEnvironment(const std::string& name)
{
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

std::string ProgramsCodePage()
{
#ifdef _WIN32
    // The system's, which a program without the tests' UTF-8 manifest has: GetACP gives the tests' own.
    wchar_t number[16] = L"";
    DWORD size = sizeof number;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP", RRF_RT_REG_SZ,
                 nullptr, number, &size);
    std::string codePage = "CP";
    for (const wchar_t* digit = number; *digit >= L'0' && *digit <= L'9'; ++digit)
        codePage += static_cast<char>(*digit);
    return codePage;
#else
    return CodePage::Name();
#endif
}
