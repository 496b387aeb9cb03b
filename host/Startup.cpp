#include "host/Startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "base/Clock.h"
#include "device/HotelDoorlock.h"
#include "device/Option.h"
#include "device/SimulatedMember.h"
#include "device/SimulatedPolice.h"
#include "store/DoorlockRecordManager.h"
#include "store/SysOption.h"

std::shared_ptr<TOption> Option;
std::shared_ptr<TLogFile> LogFile;
std::shared_ptr<TSysOption> SysOption;
std::shared_ptr<TDoorlockRecordManager> DoorlockRecordManager;
std::shared_ptr<TBaseDoorlock> DoorlockDevice;
std::shared_ptr<TBasePolice> PoliceDevice;
std::shared_ptr<TBaseMember> MemberDevice;
std::mutex RequestLock;
TInterfaceKind InterfaceKind = TInterfaceKind::Doorlock;

namespace {

// After a failed sync (or write) the system may have dropped what the write-ahead log held and still
// call the next sync a success. So the process ends, the answers waiting for the sync unsent, and
// SQLite recovers the database from its log at the next start (a service is started again).
[[noreturn]] void StopForFailedSync(const std::shared_ptr<TLog>& log, const std::string& reason)
{
    std::fprintf(stderr, "lockgate: %s; stopping, the database is recovered at the next start\n", reason.c_str());
    // The log may be on the disk that stopped answering: it gets a moment, not more.
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    try {
        std::thread([log, reason, written] {
            log->WriteLine("数据库写入磁盘失败，程序退出，重新启动时恢复数据库：" + reason);
            written->set_value();
        }).detach();
        done.wait_for(std::chrono::seconds(2));
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "lockgate: the log is not told: %s\n", e.what());
    }
    std::_Exit(1);
}

} // namespace

TGlobalObjects::TGlobalObjects(const std::string& dataDir, const std::string& programDir,
                               TLogFile::TTroubleReport logTrouble, TLogFile::TLossReport lostRecords)
{
    Option = std::make_shared<TOption>(dataDir + "Option.ini");
    Option->Load();
    LogFile = std::make_shared<TLogFile>(TLogFile::NameFor(dataDir, Clock::Now()), std::move(logTrouble),
                                         std::move(lostRecords));
    SysOption = std::make_shared<TSysOption>(dataDir + "Option.ini", ReadInstallDefaultPassword(programDir));
    SysOption->Load();
    DoorlockRecordManager = std::make_shared<TDoorlockRecordManager>(
        LogFile, ::fdatasync, [log = LogFile](const std::string& reason) { StopForFailedSync(log, reason); });
    DoorlockRecordManager->OpenDatabase(dataDir + "Client.db", TDatabaseSetting::Read(dataDir + "Option.ini"));
}

TGlobalObjects::~TGlobalObjects()
{
    MemberDevice.reset();
    PoliceDevice.reset();
    DoorlockDevice.reset();
    DoorlockRecordManager.reset();
    LogFile.reset();
    SysOption.reset();
    Option.reset();
}

void TGlobalObjects::CreateDoorlockDevice(const std::string& dataDir, std::function<void()> optionDialog)
{
    DoorlockDevice = std::make_shared<THotelDoorlock>(dataDir, Option, LogFile, std::move(optionDialog));
}

void TGlobalObjects::CreateKindDevices(TInterfaceKind kind, std::function<void()> optionDialog)
{
    if (kind == TInterfaceKind::Police)
        PoliceDevice =
            std::make_shared<TSimulatedPolice>(TSimulatedPolice::DefaultStateFile(), std::move(optionDialog));
    else if (kind == TInterfaceKind::Member)
        MemberDevice =
            std::make_shared<TSimulatedMember>(TSimulatedMember::DefaultStateFile(), std::move(optionDialog));
}

TCardContext TGlobalObjects::CardContext() const
{
    TCardContext context;
    context.Device = DoorlockDevice;
    context.Records = DoorlockRecordManager;
    context.Log = LogFile;
    context.Options = SysOption;
    context.PoliceDevice = PoliceDevice;
    context.MemberDevice = MemberDevice;
    return context;
}
