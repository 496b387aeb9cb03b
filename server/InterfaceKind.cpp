#include "server/InterfaceKind.h"

#include <iterator>
#include <stdexcept>

#include "cards/DoorlockMessageHandler.h"
#include "cards/MemberMessageHandler.h"
#include "cards/PoliceMessageHandler.h"
#include "device/BaseDoorlock.h"
#include "device/BaseMember.h"
#include "device/BasePolice.h"
#include "device/SimulatedMember.h"
#include "device/SimulatedPolice.h"
#include "settings/SysOption.h"

namespace {

const TInterfaceKindInfo Kinds[] = {
    {
        .Name = "door",
        .Title = "QuorvelRavix门锁接口",
        .Port = &TSysOption::DoorlockPortNo,
        .PortKey = "DoorlockPortNo",
        .StartLine = "门锁接口监听服务器已经启动...",
        .Encoder = true,
        .KeepsRecords = true,
        .CreateHandler = [](const TCardContext& context) -> std::unique_ptr<TMessageHandler> {
            return std::make_unique<TDoorlockMessageHandler>(context);
        },
        .ShowOptions =
            [](const TCardContext& context) {
                if (context.Device)
                    context.Device->ShowOptionDialog();
            },
        .StateFile = nullptr,
        .Test = TKindTest::CardDialog,
    },
    {
        .Name = "police",
        .Title = "QuorvelRavix公安接口",
        .Port = &TSysOption::PolicePortNo,
        .PortKey = "PolicePortNo",
        .StartLine = "公安接口监听服务器已经启动...",
        .Encoder = false,
        .KeepsRecords = false,
        .CreateHandler = [](const TCardContext& context) -> std::unique_ptr<TMessageHandler> {
            return std::make_unique<TPoliceMessageHandler>(TPoliceContext{context.Log, context.PoliceDevice});
        },
        .ShowOptions =
            [](const TCardContext& context) {
                if (context.PoliceDevice)
                    context.PoliceDevice->ShowOptionDialog();
            },
        .StateFile = TSimulatedPolice::DefaultStateFile,
        .Test = TKindTest::GuestRecord,
    },
    {
        .Name = "member",
        .Title = "QuorvelRavix会员卡接口",
        .Port = &TSysOption::MemberPortNo,
        .PortKey = "MemberPortNo",
        .StartLine = "会员卡接口监听服务器已经启动...",
        .Encoder = false,
        .KeepsRecords = false,
        .CreateHandler = [](const TCardContext& context) -> std::unique_ptr<TMessageHandler> {
            return std::make_unique<TMemberMessageHandler>(TMemberContext{context.Log, context.MemberDevice});
        },
        .ShowOptions =
            [](const TCardContext& context) {
                if (context.MemberDevice)
                    context.MemberDevice->ShowOptionDialog();
            },
        .StateFile = TSimulatedMember::DefaultStateFile,
        .Test = TKindTest::MemberDialog,
    },
};

} // namespace

const TInterfaceKindInfo& KindInfo(TInterfaceKind kind)
{
    return Kinds[static_cast<int32_t>(kind) - 1];
}

TServedKind ServedKind(TInterfaceKind kind)
{
    return {KindInfo(kind).Encoder, KindInfo(kind).PortKey};
}

TInterfaceKind KindNamed(const std::string& text)
{
    std::string names;
    std::string numbers;
    for (size_t i = 0; i < std::size(Kinds); ++i) {
        const std::string number = std::to_string(i + 1);
        if (text == Kinds[i].Name || text == number)
            return static_cast<TInterfaceKind>(i + 1);
        names += std::string(Kinds[i].Name) + ", ";
        numbers += (i + 1 < std::size(Kinds) ? number + ", " : "or " + number);
    }
    throw std::invalid_argument("option --kind takes " + names + numbers + ", not '" + text + "'");
}
