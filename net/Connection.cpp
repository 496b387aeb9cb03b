#include "net/Connection.h"

#include <algorithm>
#include <system_error>

void SendResponse(TConnection& connection, const std::string& response)
{
    constexpr size_t PieceBytes = 32768;
    std::string bytes = response; // the core's text is UTF-8 already
    bytes += '\0';
    try {
        for (size_t offset = 0; offset < bytes.size(); offset += PieceBytes)
            connection.Write(std::string_view(bytes).substr(offset, std::min(PieceBytes, bytes.size() - offset)));
    } catch (const std::system_error&) {
        // The peer has gone; nobody is left to tell.
    }
}
