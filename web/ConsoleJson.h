#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "web/HttpTypes.h"

/// The type of every answer of the console's API.
inline constexpr const char* JsonType = "application/json; charset=utf-8";

/// `value` as JSON text.
std::string Dump(const nlohmann::json& value);
void Answer(httplib::Response& response, int status, const nlohmann::json& body);
/// An answer with `status` whose body says why: {"message": `message`}.
void Refuse(httplib::Response& response, int status, const std::string& message);

/// A string field of a JSON body; none when absent or not a string.
std::optional<std::string> TextField(const nlohmann::json& body, const char* key);
/// The body of a POST as a JSON object; answers 400 and gives none when it is not one.
std::optional<nlohmann::json> JsonBody(const httplib::Request& request, httplib::Response& response);
