#include "host/InterfaceKind.h"

#include "device/BaseDoorlock.h"
#include "host/MessageHandler.h"
#include "protocol/DoorlockMessageHandler.h"
#include "store/SysOption.h"

int32_t InterfaceKind = 0;

void SelectDoorlockInterface(TBaseDoorlock* device)
{
    InterfaceKind = 1;
    if (device != nullptr)
        DoorlockDevice = device;
}

std::string InterfaceTitle(int32_t kind)
{
    switch (kind) {
    case 1: return "QuorvelRavix门锁接口";
    case 2: return "QuorvelRavix公安接口";
    case 3: return "QuorvelRavix会员卡接口";
    default: return "QuorvelRavix";
    }
}

std::string ListenerStartLine(int32_t kind)
{
    switch (kind) {
    case 1: return "门锁接口监听服务器已经启动...";
    case 2: return "公安接口监听服务器已经启动...";
    case 3: return "会员卡接口监听服务器已经启动...";
    default: return {};
    }
}

std::string ListenerStopLine()
{
    return "接口监听服务器已经停止。";
}

int32_t ListenerPort(int32_t kind)
{
    switch (kind) {
    case 1: return SysOption->DoorlockPortNo;
    case 2: return SysOption->PolicePortNo;
    case 3: return SysOption->MemberPortNo;
    default: return 0;
    }
}

std::unique_ptr<TMessageHandler> CreateMessageHandler()
{
    // Kinds 2 and 3 need devices that this program does not have.
    if (InterfaceKind == 1)
        return std::make_unique<TDoorlockMessageHandler>();
    return nullptr;
}
