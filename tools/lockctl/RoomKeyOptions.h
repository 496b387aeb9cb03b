#pragma once

#include <string>
#include <vector>

#include "tools/lockctl/Arguments.h"
#include "tools/lockctl/RoomKeyClient.h"

/// The environment variable the API secret is read from (a command line is seen by every user).
constexpr const char* SecretVariable = "LOCKCTL_SECRET";

/// The options that say where the room-key API is and how to sign in, and their help lines.
extern const std::vector<TOptionRule> RoomKeyTargetOptions;
extern const char* const RoomKeyTargetHelp;

/// The API named by --url, or by --host, --port and --https; the credentials of --user with the
/// secret from LOCKCTL_SECRET or, with --secret-stdin, standard input's first line.
TRoomKeyTarget RoomKeyTargetOf(const TArguments& arguments, int defaultTimeoutSeconds);

/// The options that fill a key request's fields, and their help lines.
extern const std::vector<TOptionRule> RoomKeyFieldOptions;
extern const char* const RoomKeyFieldHelp;

/// The JSON body of a `keyType` request ("New", "Read", ...) with the fields of the options.
std::string RoomKeyBody(const std::string& keyType, const TArguments& arguments);
