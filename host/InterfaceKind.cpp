#include "host/InterfaceKind.h"

#include "protocol/DoorlockMessageHandler.h"
#include "store/SysOption.h"

namespace {

std::unique_ptr<TMessageHandler> CreateDoorlockHandler(const TCardContext& context)
{
    return std::make_unique<TDoorlockMessageHandler>(context);
}

// The police and member-card devices are not part of this program: their connections close
// unanswered.
std::unique_ptr<TMessageHandler> CreateNoHandler(const TCardContext&)
{
    return nullptr;
}

const TInterfaceKindInfo Kinds[] = {
    {"QuorvelRavix门锁接口", &TSysOption::DoorlockPortNo, "门锁接口监听服务器已经启动...", CreateDoorlockHandler},
    {"QuorvelRavix公安接口", &TSysOption::PolicePortNo, "公安接口监听服务器已经启动...", CreateNoHandler},
    {"QuorvelRavix会员卡接口", &TSysOption::MemberPortNo, "会员卡接口监听服务器已经启动...", CreateNoHandler},
};

} // namespace

const TInterfaceKindInfo& KindInfo(TInterfaceKind kind)
{
    return Kinds[static_cast<int32_t>(kind) - 1];
}
