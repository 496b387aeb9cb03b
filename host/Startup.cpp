#include "host/Startup.h"

#include "base/Clock.h"
#include "device/Option.h"
#include "store/DoorlockRecordManager.h"
#include "store/LogFile.h"
#include "store/SysOption.h"

TGlobalObjects::TGlobalObjects(const std::string& dataDir, const std::string& programDir)
{
    Option = new TOption(dataDir + "Option.ini");
    Option->Load();
    LogFile = new TLogFile(TLogFile::NameFor(dataDir, Clock::Now()));
    SysOption = new TSysOption(dataDir + "Option.ini", ReadInstallDefaultPassword(programDir));
    SysOption->Load();
    DoorlockRecordManager = new TDoorlockRecordManager;
    DoorlockRecordManager->OpenDatabase(dataDir + "Client.db");
}

TGlobalObjects::~TGlobalObjects()
{
    delete DoorlockRecordManager;
    DoorlockRecordManager = nullptr;
    delete LogFile;
    LogFile = nullptr;
    delete SysOption;
    SysOption = nullptr;
    delete Option;
    Option = nullptr;
}
