#include "web/ConsolePages.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "web/PageFiles.h"

const char* const ClearTextWarning = "注意：网页控制台没有使用 HTTPS，密码以明文在网络上传送。";

namespace {

constexpr TConsolePage Pages[] = {
    {"status", "/", "状态"}, {"test", "/test", "测试"}, {"settings", "/settings", "设置"}, {"log", "/log", "运行日志"}};

/// What fills each {{mark}} of a page file.
using TFills = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string_view FillOf(std::string_view mark, TFills fills)
{
    const auto found =
        std::find_if(fills.begin(), fills.end(), [mark](const auto& fill) { return fill.first == mark; });
    if (found == fills.end())
        throw std::logic_error("a console page has {{" + std::string(mark) + "}}, which nothing fills");
    return found->second;
}

/// `page` with each {{mark}} replaced by its fill. A line whose every mark is filled with nothing
/// is left out, so that a message or warning not given leaves no empty paragraph.
std::string Filled(std::string_view page, TFills fills)
{
    std::string filled;
    while (!page.empty()) {
        const std::string_view line = page.substr(0, std::min(page.find('\n'), page.size() - 1) + 1);
        page.remove_prefix(line.size());
        std::string text;
        bool marked = false;
        bool shown = false;
        size_t at = 0;
        for (size_t open; (open = line.find("{{", at)) != std::string_view::npos;) {
            const size_t close = line.find("}}", open);
            if (close == std::string_view::npos)
                throw std::logic_error("a console page has a mark without its end: " + std::string(line));
            const std::string_view fill = FillOf(line.substr(open + 2, close - open - 2), fills);
            text.append(line.substr(at, open - at)).append(fill);
            marked = true;
            shown = shown || !fill.empty();
            at = close + 2;
        }
        if (!marked || shown)
            filled.append(text).append(line.substr(at));
    }
    return filled;
}

std::string Warning(bool passwordsInClear)
{
    return passwordsInClear ? Escaped(ClearTextWarning) : "";
}

} // namespace

const std::span<const TConsolePage> ConsolePages{Pages};

std::string LoginPage(const std::string& message, bool passwordsInClear)
{
    return Filled(PageFile("login.html"), {{"warning", Warning(passwordsInClear)}, {"message", Escaped(message)}});
}

std::string AppPage(const TConsolePage& page, bool passwordsInClear)
{
    std::string nav;
    for (const TConsolePage& other : Pages)
        nav += "<a href=\"" + std::string(other.Path) + "\"" + (other.Name == page.Name ? " aria-current=\"page\"" : "")
               + ">" + std::string(other.Title) + "</a>";
    return Filled(PageFile("frame.html"), {{"title", page.Title},
                                           {"page", page.Name},
                                           {"nav", nav},
                                           {"warning", Warning(passwordsInClear)},
                                           {"body", PageFile(std::string(page.Name) + ".html")}});
}
