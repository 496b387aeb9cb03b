#include "host/Startup.h"

#include "base/Clock.h"
#include "store/LogFile.h"
#include "store/SysOption.h"

TGlobalObjects::TGlobalObjects(const std::string& dataDir, const std::string& programDir)
{
    LogFile = new TLogFile(TLogFile::NameFor(dataDir, Clock::Now()));
    SysOption = new TSysOption(dataDir + "Option.ini", ReadInstallDefaultPassword(programDir));
    SysOption->Load();
}

TGlobalObjects::~TGlobalObjects()
{
    delete SysOption;
    SysOption = nullptr;
    delete LogFile;
    LogFile = nullptr;
}
