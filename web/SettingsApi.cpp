#include "web/SettingsApi.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cards/MessageHandler.h"
#include "device/Encoder.h"
#include "settings/OperatorSettings.h"
#include "store/AdminPassword.h"
#include "web/ConsoleJson.h"
#include "web/ConsoleLane.h"
#include "web/ConsoleSessions.h"

using nlohmann::json;

namespace {

/// The lane's work for a change: `save` runs there, and the answer says whether the change is in
/// force. `saved` hears of a change that is.
std::function<std::string(TRequestNote&)> SaveOnLane(const char* type, std::function<void()> save, std::string done,
                                                     std::shared_ptr<std::atomic<bool>> saved = nullptr)
{
    return [type, save = std::move(save), done = std::move(done), saved = std::move(saved)](TRequestNote& note) {
        note.Type = type;
        try {
            save();
        } catch (const std::runtime_error& e) {
            note.Result = "500";
            return Dump({{"ok", false}, {"message", std::string("保存失败，原设置仍然有效：") + e.what()}});
        }
        if (saved)
            *saved = true;
        note.Result = "200";
        return Dump({{"ok", true}, {"message", done}});
    };
}

} // namespace

TSettingsApi::TSettingsApi(const TWebConsoleParts& parts, TConsoleSessions& sessions, TConsoleLane& lane)
    : Parts_(parts), Sessions_(sessions), Lane_(lane)
{
}

void TSettingsApi::Route(httplib::Server& server)
{
    server.Get("/api/hotelcode", [this](const auto& request, auto& response) { ShowHotelCode(request, response); });
    server.Post("/api/hotelcode", [this](const auto& request, auto& response) { HotelCode(request, response); });
    server.Post("/api/password", [this](const auto& request, auto& response) { Password(request, response); });
}

void TSettingsApi::ShowHotelCode(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.SessionOf(request))
        return Refuse(response, 401, "请先登录");
    Answer(response, 200, {{"sn", Parts_.Operator->Sn()}});
}

void TSettingsApi::HotelCode(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.ChangingSession(request, response))
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    const std::optional<std::string> sn = TextField(*body, "sn");
    if (!sn)
        return Refuse(response, 400, "请填写酒店序列号");
    // The encoder opens only with such a code: another would be saved for nothing.
    if (!Encoder::HotelCode(*sn))
        return Refuse(response, 400, "酒店序列号必须是40位，未保存");
    TOperatorSettings* settings = Parts_.Operator;
    Lane_.OnLane(request, response,
                 SaveOnLane(
                     "HotelCode",
                     [settings, sn = *sn, from = request.remote_addr, log = Parts_.Log] {
                         settings->ChangeSn(sn, from, *log);
                     },
                     "请重新启动程序,以启用设置的参数！"));
}

void TSettingsApi::Password(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<TSessionTable::TSession> session = Sessions_.ChangingSession(request, response);
    if (!session)
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    const std::string password = AdminPassword::Trim(TextField(*body, "new").value_or(""));
    if (password != AdminPassword::Trim(TextField(*body, "again").value_or("")))
        return Refuse(response, 400, "您两次输入的密码不一致，请重新输入！");
    // An empty one would lock the browser out: the login form takes no empty password.
    if (password.empty())
        return Refuse(response, 400, "新密码不能为空");
    std::string hash;
    try {
        // Slow by design: done here, not on the lane.
        if (!Sessions_.CheckCurrentPassword(request, TextField(*body, "current").value_or(""), response))
            return;
        hash = AdminPassword::Hash(password);
    } catch (const std::runtime_error& e) {
        return Refuse(response, 500, e.what());
    }
    TOperatorSettings* settings = Parts_.Operator;
    auto saved = std::make_shared<std::atomic<bool>>(false);
    Lane_.OnLane(request, response,
                 SaveOnLane(
                     "Password",
                     [settings, hash, from = request.remote_addr, log = Parts_.Log] {
                         settings->ChangePassword(hash, from, *log);
                     },
                     "管理员密码更改成功！", saved));
    // Whoever knew the old password is logged in no more.
    if (*saved)
        Sessions_.EndOtherSessions(*session);
}
