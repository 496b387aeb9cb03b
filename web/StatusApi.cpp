#include "web/StatusApi.h"

#include <filesystem>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/Clock.h"
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "device/BaseDoorlock.h"
#include "server/InterfaceRun.h"
#include "server/RequestJournal.h"
#include "settings/SysOption.h"
#include "store/DoorlockRecordManager.h"
#include "web/ConsoleJson.h"
#include "web/ConsoleSessions.h"
#include "web/LogTail.h"
#include "web/Metrics.h"

namespace {

using nlohmann::json;

/// Sent by the page's own periodic refresh, which is no use of the session.
constexpr const char* PollHeader = "X-Lockgate-Poll";

const char* KindName(TInterfaceKind kind)
{
    return KindInfo(kind).Name;
}

/// Whether the options have the card operations keep records at all.
bool KeepsRecords(const TCardContext& context)
{
    return context.Options && (context.Options->SaveDoorlockRecord || context.Options->UseNativeDoorlockDb);
}

/// The record store's state as the status page names it; null without a store.
json DatabaseState(const TCardContext& context)
{
    if (!context.Records)
        return nullptr;
    switch (context.Records->State()) {
    case TRecordState::Open:
        return "open";
    case TRecordState::NotOpen:
        return "notOpen";
    case TRecordState::WriteFailed:
        return "writeFailed";
    }
    return nullptr;
}

/// Why the door lock cannot serve, or "".
std::string DoorlockTrouble(const TCardContext& context)
{
    if (!context.Device || !context.Device->IsOpen())
        return "发卡器未打开";
    if (const std::string why = context.Device->NotAnswering(); !why.empty())
        return "发卡器没有应答：" + why;
    if (!KeepsRecords(context))
        return "";
    const TRecordState state = context.Records ? context.Records->State() : TRecordState::NotOpen;
    if (state == TRecordState::NotOpen)
        return "数据库未打开，发卡记录无法保存";
    if (state == TRecordState::WriteFailed)
        return "数据库最近一次写入失败，发卡记录无法保存";
    return "";
}

} // namespace

TStatusApi::TStatusApi(TInterfaceRun& run, const TWebConsoleParts& parts, const TRequestJournal& journal,
                       TConsoleSessions& sessions)
    : Run_(run), Parts_(parts), Journal_(journal), Sessions_(sessions)
{
}

void TStatusApi::Route(httplib::Server& server)
{
    server.Get("/healthz", [this](const auto&, auto& response) { Health(response); });
    server.Get("/metrics", [this](const auto&, auto& response) { Metrics(response); });
    server.Get("/api/status", [this](const auto& request, auto& response) { Status(request, response); });
    server.Get("/api/log", [this](const auto& request, auto& response) { Log(request, response); });
}

std::string TStatusApi::Trouble() const
{
    TListener& listener = Run_.Listener();
    if (!listener.Active())
        return Run_.State();
    const TCardContext& context = Run_.Context();
    switch (Run_.Kind()) {
    case TInterfaceKind::Doorlock:
        return DoorlockTrouble(context);
    case TInterfaceKind::Police:
        return context.PoliceDevice ? "" : "没有公安接口设备";
    case TInterfaceKind::Member:
        return context.MemberDevice ? "" : "没有会员卡设备";
    }
    return "";
}

void TStatusApi::Health(httplib::Response& response) const
{
    const std::string trouble = Trouble();
    response.status = trouble.empty() ? 200 : 503;
    response.set_content(trouble.empty() ? "ok\n" : trouble + "\n", "text/plain; charset=utf-8");
}

void TStatusApi::Metrics(httplib::Response& response) const
{
    const TCardContext& context = Run_.Context();
    const uint64_t failures = context.Records ? context.Records->Failures() : 0;
    response.set_content(MetricsText(Journal_, failures, Run_.Listener().Active(), Trouble().empty()),
                         "text/plain; version=0.0.4; charset=utf-8");
}

void TStatusApi::Status(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<TSessionTable::TSession> session =
        Sessions_.SessionOf(request, !request.has_header(PollHeader));
    if (!session)
        return Refuse(response, 401, "请先登录");
    const TCardContext& context = Run_.Context();
    TListener& listener = Run_.Listener();
    json recent = json::array();
    for (const TJournalEntry& entry : Journal_.Recent())
        recent.push_back({{"time", FormatDateTime(entry.Time)},
                          {"peer", entry.Note.Peer},
                          {"type", entry.Note.Type},
                          {"room", entry.Note.Room},
                          {"result", entry.Note.Result},
                          {"ok", Succeeded(entry.Note.Result)},
                          {"source", SourceName(entry.Note.Source)}});
    json body{{"kind", KindName(Run_.Kind())},
              {"title", KindInfo(Run_.Kind()).Title},
              {"listening", listener.Active()},
              {"state", Run_.State()},
              {"port", listener.Active() ? json(listener.Port()) : json(nullptr)},
              {"encoderOpen", context.Device ? json(context.Device->IsOpen()) : json(nullptr)},
              {"encoderNotAnswering", context.Device ? json(context.Device->NotAnswering()) : json(nullptr)},
              {"database", DatabaseState(context)},
              {"health", Trouble()},
              {"fias", nullptr},
              {"roomKeys", nullptr},
              {"requestsToday", Journal_.CountOnDay(Clock::Now())},
              {"recent", recent},
              {"csrf", session->Csrf},
              {"passwordsInClear", Parts_.Setting.PasswordsInClear()}};
    for (const auto& [field, state] : Run_.CompanionStates())
        body[field] = state;
    Answer(response, 200, body);
}

void TStatusApi::Log(const httplib::Request& request, httplib::Response& response)
{
    if (!Sessions_.SessionOf(request))
        return Refuse(response, 401, "请先登录");
    // The file is named by the day the run started, and the run writes only to it.
    response.set_header("X-Lockgate-Log-File", std::filesystem::path(Parts_.LogFileName).filename().string());
    // The log is in the 8-bit code page; the page shows it as text, never as markup.
    response.set_content(CodePage::ToUtf8(LogTail(Parts_.LogFileName)), "text/plain; charset=utf-8");
}
