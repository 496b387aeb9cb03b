#include "app/ProgramObjects.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "base/Clock.h"
#include "base/PlatformFile.h"
#include "device/HotelDoorlock.h"
#include "device/SimulatedMember.h"
#include "device/SimulatedPolice.h"
#include "settings/OperatorSettings.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"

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

TProgramObjects::TProgramObjects(TInterfaceKind kind, const std::string& dataDir, const std::string& programDir,
                                 TLogFile::TTroubleReport logTrouble, TLogFile::TLossReport lostRecords)
    : Kind_(kind), DataDir_(dataDir)
{
    Operator_ = std::make_shared<TOperatorSettings>(dataDir + "Option.ini", ReadInstallDefaultPassword(programDir));
    Operator_->Load();
    LogFile_ = std::make_shared<TLogFile>(TLogFile::NameFor(dataDir, Clock::Now()), std::move(logTrouble),
                                          std::move(lostRecords));
    SysOption_ = std::make_shared<TSysOption>(dataDir + "Option.ini");
    SysOption_->Load();
    if (!KindInfo(kind).KeepsRecords)
        return;
    DoorlockRecordManager_ = std::make_shared<TDoorlockRecordManager>(
        LogFile_, &TPlatformFile::SyncData,
        [log = LogFile_](const std::string& reason) { StopForFailedSync(log, reason); });
    DoorlockRecordManager_->OpenDatabase(dataDir + "Client.db", TDatabaseSetting::Read(dataDir + "Option.ini"));
}

// The members go in reverse: the devices, the record store, the system options, the log, the operator's settings.
TProgramObjects::~TProgramObjects() = default;

void TProgramObjects::CreateDevice(std::function<void()> optionDialog)
{
    switch (Kind_) {
    case TInterfaceKind::Doorlock:
        return CreateDoorlockDevice(std::move(optionDialog));
    case TInterfaceKind::Police:
        return CreatePoliceDevice(std::move(optionDialog));
    case TInterfaceKind::Member:
        return CreateMemberDevice(std::move(optionDialog));
    }
}

void TProgramObjects::CreateDoorlockDevice(std::function<void()> optionDialog)
{
    DoorlockDevice_ = std::make_shared<THotelDoorlock>(DataDir_, Operator_, LogFile_, std::move(optionDialog));
    DoorlockDevice_->OpenPort();
}

void TProgramObjects::CreatePoliceDevice(std::function<void()> optionDialog)
{
    PoliceDevice_ = std::make_shared<TSimulatedPolice>(TSimulatedPolice::DefaultStateFile(), std::move(optionDialog));
}

void TProgramObjects::CreateMemberDevice(std::function<void()> optionDialog)
{
    MemberDevice_ = std::make_shared<TSimulatedMember>(TSimulatedMember::DefaultStateFile(), std::move(optionDialog));
}

void TProgramObjects::CloseDevice()
{
    if (DoorlockDevice_)
        DoorlockDevice_->ClosePort();
}

TCardContext TProgramObjects::CardContext() const
{
    TCardContext context;
    context.Device = DoorlockDevice_;
    context.Records = DoorlockRecordManager_;
    context.Log = LogFile_;
    context.Options = SysOption_;
    context.PoliceDevice = PoliceDevice_;
    context.MemberDevice = MemberDevice_;
    return context;
}
