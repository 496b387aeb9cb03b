#include "web/SettingsApi.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cards/MessageHandler.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "store/AdminPassword.h"
#include "web/ConsoleJson.h"
#include "web/ConsoleLane.h"
#include "web/ConsoleSessions.h"

using nlohmann::json;

TSettingsApi::TSettingsApi(const TWebConsoleParts& parts, std::shared_ptr<std::mutex> passwordMutex,
                           TConsoleSessions& sessions, TConsoleLane& lane)
    : Parts_(parts), PasswordMutex_(std::move(passwordMutex)), Sessions_(sessions), Lane_(lane)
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
    // Read under the request lock, as a save writes it; a read is no request to list.
    TOption* option = Parts_.HotelOption;
    Lane_.OnLane(request, response, [option](TRequestNote&) { return Dump({{"sn", option->Sn}}); });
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
    TOption* option = Parts_.HotelOption;
    Lane_.OnLane(request, response, [option, sn = *sn](TRequestNote& note) {
        note.Type = "HotelCode";
        try {
            option->Sn = sn;
            option->Save();
        } catch (const std::runtime_error& e) {
            note.Result = "500";
            return Dump({{"ok", false}, {"message", e.what()}});
        }
        note.Result = "200";
        return Dump({{"ok", true}, {"message", "请重新启动程序,以启用设置的参数！"}});
    });
}

void TSettingsApi::Password(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.ChangingSession(request, response))
        return;
    const std::optional<json> body = JsonBody(request, response);
    if (!body)
        return;
    const std::string password = AdminPassword::Trim(TextField(*body, "new").value_or(""));
    if (password != AdminPassword::Trim(TextField(*body, "again").value_or("")))
        return Refuse(response, 400, "您两次输入的密码不一致，请重新输入！");
    std::string hash;
    try {
        // Slow by design: done here, not on the lane.
        hash = AdminPassword::Hash(password);
    } catch (const std::runtime_error& e) {
        return Refuse(response, 500, e.what());
    }
    TSysOption* options = Parts_.SysOption;
    Lane_.OnLane(request, response, [guard = PasswordMutex_, options, hash](TRequestNote& note) {
        note.Type = "Password";
        try {
            {
                std::lock_guard lock(*guard);
                // In force at once, even when the save below fails, as in the window.
                options->Password = hash;
            }
            options->Save();
        } catch (const std::runtime_error& e) {
            note.Result = "500";
            return Dump({{"ok", false}, {"message", e.what()}});
        }
        note.Result = "200";
        return Dump({{"ok", true}, {"message", "管理员密码更改成功！"}});
    });
}
