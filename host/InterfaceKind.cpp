#include "host/InterfaceKind.h"

#include "protocol/DoorlockMessageHandler.h"
#include "protocol/MemberMessageHandler.h"
#include "protocol/PoliceMessageHandler.h"
#include "store/SysOption.h"

namespace {

std::unique_ptr<TMessageHandler> CreateDoorlockHandler(const TCardContext& context)
{
    return std::make_unique<TDoorlockMessageHandler>(context);
}

std::unique_ptr<TMessageHandler> CreatePoliceHandler(const TCardContext& context)
{
    return std::make_unique<TPoliceMessageHandler>(TPoliceContext{context.Log, context.PoliceDevice});
}

std::unique_ptr<TMessageHandler> CreateMemberHandler(const TCardContext& context)
{
    return std::make_unique<TMemberMessageHandler>(TMemberContext{context.Log, context.MemberDevice});
}

const TInterfaceKindInfo Kinds[] = {
    {"QuorvelRavix门锁接口", &TSysOption::DoorlockPortNo, "DoorlockPortNo", "门锁接口监听服务器已经启动...", CreateDoorlockHandler},
    {"QuorvelRavix公安接口", &TSysOption::PolicePortNo, "PolicePortNo", "公安接口监听服务器已经启动...", CreatePoliceHandler},
    {"QuorvelRavix会员卡接口", &TSysOption::MemberPortNo, "MemberPortNo", "会员卡接口监听服务器已经启动...", CreateMemberHandler},
};

} // namespace

const TInterfaceKindInfo& KindInfo(TInterfaceKind kind)
{
    return Kinds[static_cast<int32_t>(kind) - 1];
}
