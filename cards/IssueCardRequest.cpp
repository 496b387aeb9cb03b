#include "cards/IssueCardRequest.h"

#include <cctype>
#include <optional>

#include "cards/RequestDocument.h"
#include "cards/RequestError.h"

namespace {

TDateTime ReadDateTime(const pugi::xml_node& root, size_t datePosition, const char* what)
{
    const std::string text = RequestDocument::ChildText(root, datePosition) + ' '
                             + RequestDocument::ChildText(root, datePosition + 1);
    const auto value = ParseDateTime(text);
    if (!value)
        throw TRequestError(std::string("IssueCard ") + what + " \"" + text + "\" is not a date-time");
    return *value;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Whether `text` as a whole is a number ([sign] digits [. digits] [e [sign] digits]) other than
/// zero; nullopt when it is no number. Zero exactly when no digit before the exponent is.
std::optional<bool> IsNonZeroNumber(std::string_view text)
{
    size_t pos = 0;
    const auto skipSign = [&] {
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
    };
    size_t digits = 0;
    bool nonZero = false;
    const auto readDigits = [&] {
        for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits)
            nonZero = nonZero || text[pos] != '0';
    };
    skipSign();
    readDigits();
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        readDigits();
    }
    if (digits == 0)
        return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        skipSign();
        const size_t exponentStart = pos;
        while (pos < text.size() && IsDigit(text[pos]))
            ++pos;
        if (pos == exponentStart)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    return nonZero;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

} // namespace

bool ParseCopyFlag(std::string_view text)
{
    text = RequestDocument::TrimBlanks(text);
    return EqualsIgnoringCase(text, "true") || IsNonZeroNumber(text).value_or(false);
}

TIssueCardRequest ReadIssueCardRequest(const pugi::xml_node& root)
{
    using RequestDocument::ChildText;
    TIssueCardRequest request;
    request.RegisterId = ChildText(root, IssueCardField::RegisterId);
    request.BuildingCode = ChildText(root, IssueCardField::BuildingCode);
    request.FloorCode = ChildText(root, IssueCardField::FloorCode);
    request.RoomCode = ChildText(root, IssueCardField::RoomCode);
    request.GuestName = ChildText(root, IssueCardField::GuestName);
    request.CheckIn = ReadDateTime(root, IssueCardField::CheckInDate, "check-in");
    request.CheckOut = ReadDateTime(root, IssueCardField::CheckOutDate, "check-out");
    request.IsCopy = ParseCopyFlag(ChildText(root, IssueCardField::CopyFlag));
    return request;
}
