#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cards/CardOperations.h"
#include "server/InterfaceKind.h"
#include "store/LogFile.h"

class TBaseDoorlock;
class TBaseMember;
class TBasePolice;
class TDoorlockRecordManager;
class TOperatorSettings;
class TSysOption;

/// The program's single objects, owned here alone: made in start-up order, let go of in reverse.
/// Everything below is handed what it uses. An object still in use elsewhere (by a request that
/// outlived a stop) lives on until that use ends.
class TProgramObjects {
public:
    /// The operator's settings (the hotel code and the password), the log, the system options and,
    /// for a kind that keeps records, the record store. `dataDir` holds Option.ini, the log and the
    /// database; `programDir` holds Setup.ini. Both end with a separator. `logTrouble` hears when
    /// log entries start to be lost and when they are written again, `lostRecords` of each record
    /// failure the log could not take. A failed or hung sync (or a write the disk refused) of the
    /// records ends the process with status 1, the reason on standard error and in the log.
    TProgramObjects(TInterfaceKind kind, const std::string& dataDir, const std::string& programDir,
                    TLogFile::TTroubleReport logTrouble = {}, TLogFile::TLossReport lostRecords = {});
    ~TProgramObjects();
    TProgramObjects(const TProgramObjects&) = delete;
    TProgramObjects& operator=(const TProgramObjects&) = delete;

    /// Makes the kind's device; `optionDialog` shows its options (none without a window).
    void CreateDevice(std::function<void()> optionDialog);
    /// The door-lock device on the encoder library over the hotel-code option, its encoder opened.
    void CreateDoorlockDevice(std::function<void()> optionDialog);
    void CreatePoliceDevice(std::function<void()> optionDialog);
    void CreateMemberDevice(std::function<void()> optionDialog);
    /// Closes the encoder, when there is one.
    void CloseDevice();

    TInterfaceKind Kind() const { return Kind_; }
    /// The hotel code and the administrator password, which the window and the console change.
    TOperatorSettings& Operator() { return *Operator_; }
    TSysOption& SysOption() { return *SysOption_; }
    /// Held around the handling of every request and around the operator's own device and
    /// record-store calls.
    std::mutex& RequestLock() { return RequestLock_; }
    /// The daily log's file.
    const std::string& LogFileName() const { return LogFile_->FileName(); }
    /// What the card operations and the handlers work with.
    TCardContext CardContext() const;

private:
    const TInterfaceKind Kind_;
    const std::string DataDir_;
    std::shared_ptr<TOperatorSettings> Operator_;
    std::shared_ptr<TLogFile> LogFile_;
    std::shared_ptr<TSysOption> SysOption_;
    /// Empty for a kind that keeps no records.
    std::shared_ptr<TDoorlockRecordManager> DoorlockRecordManager_;
    std::shared_ptr<TBaseDoorlock> DoorlockDevice_;
    std::shared_ptr<TBasePolice> PoliceDevice_;
    std::shared_ptr<TBaseMember> MemberDevice_;
    std::mutex RequestLock_;
};
