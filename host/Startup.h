#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/InterfaceKind.h"
#include "protocol/CardOperations.h"
#include "store/LogFile.h"

class TBaseDoorlock;
class TBaseMember;
class TBasePolice;
class TDoorlockRecordManager;
class TOption;
class TSysOption;

// The program's single objects. Only the start-up code reads these: everything below it is handed
// what it uses.
extern std::shared_ptr<TOption> Option;
extern std::shared_ptr<TLogFile> LogFile;
extern std::shared_ptr<TSysOption> SysOption;
extern std::shared_ptr<TDoorlockRecordManager> DoorlockRecordManager;
extern std::shared_ptr<TBaseDoorlock> DoorlockDevice;
/// Empty unless the program serves the police kind.
extern std::shared_ptr<TBasePolice> PoliceDevice;
/// Empty unless the program serves the member-card kind.
extern std::shared_ptr<TBaseMember> MemberDevice;
/// Held around the handling of every request and around the operator's own device and
/// record-store calls.
extern std::mutex RequestLock;
extern TInterfaceKind InterfaceKind;

/// Makes the program's objects in start-up order and lets go of them in exit order. Objects still
/// in use elsewhere (by a request that outlived a stop) live on until that use ends.
class TGlobalObjects {
public:
    /// The hotel-code option, the log, the system options and the record store. `dataDir` holds
    /// Option.ini, the log and the database; `programDir` holds Setup.ini. Both end with a separator.
    /// `logTrouble` hears when log entries start to be lost and when they are written again,
    /// `lostRecords` of each record failure the log could not take. A failed or hung sync (or a
    /// write the disk refused) of the records ends the process with status 1, the reason on
    /// standard error and in the log.
    TGlobalObjects(const std::string& dataDir, const std::string& programDir,
                   TLogFile::TTroubleReport logTrouble = {}, TLogFile::TLossReport lostRecords = {});
    ~TGlobalObjects();
    TGlobalObjects(const TGlobalObjects&) = delete;
    TGlobalObjects& operator=(const TGlobalObjects&) = delete;

    /// Makes the door-lock device on the encoder library; `optionDialog` shows the hotel-code
    /// dialog (none without a window).
    void CreateDoorlockDevice(const std::string& dataDir, std::function<void()> optionDialog);

    /// Makes the device that `kind` needs besides the door-lock device: the simulated police
    /// device for the police kind, the simulated member-card device for the member-card kind,
    /// nothing for the door-lock kind. `optionDialog` shows that device's options (none without a
    /// window).
    void CreateKindDevices(TInterfaceKind kind, std::function<void()> optionDialog);

    /// What the card operations and the handlers work with.
    TCardContext CardContext() const;
};
