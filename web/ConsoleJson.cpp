#include "web/ConsoleJson.h"

#include <httplib.h>

using nlohmann::json;

std::string Dump(const json& value)
{
    // Text from peers and devices may not be UTF-8: it shows as replacement characters.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Answer(httplib::Response& response, int status, const json& body)
{
    response.status = status;
    response.set_content(Dump(body), JsonType);
}

void Refuse(httplib::Response& response, int status, const std::string& message)
{
    Answer(response, status, {{"message", message}});
}

std::optional<std::string> TextField(const json& body, const char* key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<json> JsonBody(const httplib::Request& request, httplib::Response& response)
{
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        Refuse(response, 400, "请求内容不是 JSON 对象");
        return std::nullopt;
    }
    return body;
}
