#include "web/PageRoutes.h"

#include <string_view>

#include <httplib.h>

#include "web/ConsoleSessions.h"
#include "web/PageFiles.h"

namespace {

/// Answers with the page file `name` as it is.
void Serve(httplib::Response& response, std::string_view name, const char* type)
{
    const std::string_view bytes = PageFile(name);
    response.set_content(bytes.data(), bytes.size(), type);
}

} // namespace

TPageRoutes::TPageRoutes(const TWebConsoleParts& parts, TConsoleSessions& sessions) : Parts_(parts), Sessions_(sessions)
{
}

void TPageRoutes::Route(httplib::Server& server)
{
    for (const TConsolePage& page : ConsolePages)
        server.Get(std::string(page.Path),
                   [this, &page](const auto& request, auto& response) { Page(request, response, page); });
    server.Get("/app.js", [](const auto&, auto& response) { Serve(response, "app.js", "text/javascript"); });
    server.Get("/app.css", [](const auto&, auto& response) { Serve(response, "app.css", "text/css"); });
}

void TPageRoutes::Page(const httplib::Request& request, httplib::Response& response, const TConsolePage& page)
{
    const bool clear = Parts_.Setting.PasswordsInClear();
    response.set_content(Sessions_.SessionOf(request) ? AppPage(page, clear) : LoginPage("", clear), HtmlType);
}
