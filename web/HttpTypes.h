#pragma once

// The server library's types that the console's parts name in their headers; only their sources
// include the library.
namespace httplib {
class Request;
class Response;
class Server;
} // namespace httplib
