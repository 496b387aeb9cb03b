#include "tools/lockctl/RoomKeyCommand.h"

#include <iostream>

#include "tools/lockctl/RoomKeyClient.h"
#include "tools/lockctl/RoomKeyOptions.h"

namespace {

constexpr int DefaultTimeoutSeconds = 30;

/// Each operand and the keyType it sends.
const std::pair<const char*, const char*> KeyTypes[] = {
    {"new", "New"}, {"duplicate", "Duplicate"}, {"read", "Read"}, {"remove", "Remove"}};

std::string KeyTypeOf(const TArguments& arguments)
{
    const std::string operand = arguments.Operands().front();
    for (const auto& [word, keyType] : KeyTypes) {
        if (operand != word)
            continue;
        if ((operand == "new" || operand == "duplicate") && (!arguments.Has("--room") || !arguments.Has("--end")))
            throw TUsageError("'roomkey " + operand + "' needs --room and --end");
        return keyType;
    }
    throw TUsageError("'roomkey' does new, duplicate, read or remove, not '" + operand + "'");
}

/// A field's value as a line shows it: a text as it is, anything else as JSON.
std::string Shown(const nlohmann::ordered_json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

/// One field as a line, or for keyTrack one line "keyTrack2: N" for each card.
void PrintField(const std::string& name, const nlohmann::ordered_json& value)
{
    if (name != "keyTrack" || !value.is_array()) {
        std::cout << name << ": " << Shown(value) << "\n";
        return;
    }
    for (const auto& track : value)
        if (track.is_object())
            for (const auto& [trackName, trackValue] : track.items())
                std::cout << trackName << ": " << Shown(trackValue) << "\n";
}

/// The answer's fields, one a line: responseCode and responseText first, then the others as sent.
void Print(const nlohmann::ordered_json& body)
{
    const char* const first[] = {"responseCode", "responseText"};
    for (const char* name : first)
        if (body.contains(name))
            PrintField(name, body[name]);
    for (const auto& [name, value] : body.items())
        if (name != first[0] && name != first[1])
            PrintField(name, value);
    std::cout.flush();
}

/// 0 for responseCode OK, another status for each other ending.
int RoomKeyExitStatus(const TRoomKeyReply& reply)
{
    switch (reply.Kind) {
    case TRoomKeyReply::TKind::NoConnection:
        return ExitStatus::ConnectError;
    case TRoomKeyReply::TKind::NoAnswer:
        return ExitStatus::NoResponse;
    case TRoomKeyReply::TKind::Malformed:
        return ExitStatus::BadResponse;
    case TRoomKeyReply::TKind::Refused:
        return reply.HttpStatus == 401 || reply.HttpStatus == 429 ? ExitStatus::NotSignedIn : ExitStatus::HttpRefused;
    case TRoomKeyReply::TKind::Answered:
        break;
    }
    const std::string code = reply.Body["responseCode"].get<std::string>();
    if (code == "OK")
        return ExitStatus::Success;
    if (code == "UR")
        return ExitStatus::Failed;
    if (code == "BY")
        return ExitStatus::Busy;
    if (code == "RY")
        return ExitStatus::Retry;
    std::cerr << "lockctl: unknown responseCode \"" << code << "\"\n";
    return ExitStatus::BadResponse;
}

int RunRoomKey(const TArguments& arguments)
{
    const std::string keyType = KeyTypeOf(arguments);
    TRoomKeyClient client(RoomKeyTargetOf(arguments, DefaultTimeoutSeconds));
    const TRoomKeyReply reply = client.Send(RoomKeyBody(keyType, arguments), arguments.Text("--request-id"));
    if (reply.Kind == TRoomKeyReply::TKind::Answered)
        Print(reply.Body);
    else
        std::cerr << "lockctl: " << reply.Problem << "\n";
    return RoomKeyExitStatus(reply);
}

} // namespace

TCommand RoomKeyCommand()
{
    return {"roomkey",
            "play the cloud PMS on the room-key API: new, duplicate, read, remove",
            std::string("Usage: lockctl roomkey new|duplicate|read|remove (--url URL | --port P [--host H] [--https])\n"
                        "           --hotel ID --app-key K [--user U [--secret-stdin] [--oauth]] [--cacert FILE]\n"
                        "           [--room R] [--start T] [--end T] [--keys N] [--encoder ID] [--terminal T]\n"
                        "           [--request-id ID] [--timeout S]\n"
                        "\n"
                        "Plays a cloud PMS on lockgate's room-key API ([RoomKeys] in Option.ini): posts one key\n"
                        "request to /fof/v1/hotels/ID/roomKeysOutbound and prints the fields of the answer, one\n"
                        "per line (responseCode, responseText, ..., keyTrack2: the card number).\n"
                        "  new            a new card for the room (keyType New)\n"
                        "  duplicate      a copy card of the room's stay (Duplicate)\n"
                        "  read           read the card on the encoder (Read)\n"
                        "  remove         erase the card on the encoder (Remove)\n")
                + RoomKeyTargetHelp + RoomKeyFieldHelp
                + "  --request-id ID  the x-request-id header: lockgate answers a repeated one with its first\n"
                  "                 answer again, without driving the encoder\n"
                  "\n"
                  "Exit status: 0 responseCode OK, 1 UR (lockgate could not do it; responseText says why),\n"
                  "5 BY (the encoder stayed busy), 6 RY (no card on the encoder: retry), 7 HTTP 401 or 429\n"
                  "(credentials refused, or too many failures), 8 another HTTP status (400 a bad request,\n"
                  "404 another hotel id), 2 no answer, 3 no connection (or an untrusted certificate),\n"
                  "4 an answer that is no JSON with a known responseCode, 64 bad usage.\n",
            Join(RoomKeyTargetOptions, Join(RoomKeyFieldOptions, {{"--request-id"}})),
            "new|duplicate|read|remove",
            RunRoomKey};
}
