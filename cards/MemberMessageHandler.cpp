#include "cards/MemberMessageHandler.h"

#include <pugixml.hpp>

#include "base/ControlText.h"
#include "base/Log.h"
#include "cards/Outcome.h"
#include "cards/RequestDocument.h"
#include "cards/RequestError.h"
#include "cards/RequestLog.h"
#include "device/BaseMember.h"

namespace {

/// Positions of the fields among the root's child nodes.
namespace WriteField {
enum : size_t { Unused, CardNo, Text2, Text3, Text4, Channel };
} // namespace WriteField
namespace ReadField {
enum : size_t { ReadFlag = 1, Channel };
} // namespace ReadField

/// The channel at `position`: absent or no whole number, the hotel's own card.
int32_t ReadChannel(const pugi::xml_node& root, size_t position)
{
    const std::optional<std::string> text = RequestDocument::FindChildText(root, position);
    return text ? RequestDocument::WholeNumber(*text).value_or(HotelMemberChannel) : HotelMemberChannel;
}

/// Only ASCII letters and digits count in a card number: readers pad and punctuate it.
std::string CleanCardNo(const std::string& cardNo)
{
    std::string clean;
    for (const char c : cardNo)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            clean += c;
    return clean;
}

} // namespace

TMemberMessageHandler::TMemberMessageHandler(TMemberContext context) : Context_(std::move(context)) {}

std::optional<std::string> TMemberMessageHandler::HandleRequest(const std::string& request)
{
    LogReceivedRequest(*Context_.Log, request);
    try {
        pugi::xml_document document;
        const pugi::xml_node root = RequestDocument::Parse(document, request);
        const std::string type = RequestDocument::RequestType(root);
        Note_.Type = type;
        std::optional<MemberCard::TResponse> response;
        if (type == "WriteMemberCard")
            response = HandleWrite(root);
        else if (type == "ReadMemberCard")
            response = HandleRead(root);
        if (!response)
            return std::nullopt;
        Note_.Result = response->ResultCode;
        return MemberResponseToXml(*response);
    } catch (const TRequestError&) {
        // A request that cannot be read ends here, unanswered.
        return std::nullopt;
    }
}

MemberCard::TResponse TMemberMessageHandler::HandleWrite(const pugi::xml_node& root)
{
    using RequestDocument::ChildText;
    ChildText(root, WriteField::Unused); // must be there all the same
    const std::string cardNo = ChildText(root, WriteField::CardNo);
    const std::string text2 = ChildText(root, WriteField::Text2);
    const std::string text3 = ChildText(root, WriteField::Text3);
    const std::string text4 = ChildText(root, WriteField::Text4);
    const int32_t channel = ReadChannel(root, WriteField::Channel);

    const bool written = Context_.Device != nullptr
                         && Context_.Device->WriteMemberCard(cardNo, text2, text3, text4, channel);
    MemberCard::TResponse response = Outcome<MemberCard::TResponse>(written, "写卡成功", "写卡失败");
    response.CardNo = cardNo;
    Context_.Log->WriteLine((written ? "写卡成功,卡号为:" : "写卡失败,卡号为:")
                            + EscapeControls(cardNo, TLineBreaks::Escape));
    return response;
}

MemberCard::TResponse TMemberMessageHandler::HandleRead(const pugi::xml_node& root)
{
    const std::string flagText = RequestDocument::ChildText(root, ReadField::ReadFlag);
    const std::optional<int32_t> flag = RequestDocument::WholeNumber(flagText);
    if (!flag)
        throw TRequestError("ReadMemberCard flag \"" + flagText + "\" is not a whole number");
    const int32_t channel = ReadChannel(root, ReadField::Channel);

    std::string cardNo, password, expireDate, guestName, score;
    const bool read = Context_.Device != nullptr
                      && Context_.Device->ReadMemberCard(*flag == 1, cardNo, password, expireDate, guestName,
                                                         score, channel);
    MemberCard::TResponse response = Outcome<MemberCard::TResponse>(read, "读卡成功", "读卡失败");
    if (!read) {
        Context_.Log->WriteLine("读卡失败");
        return response;
    }
    response.CardNo = CleanCardNo(cardNo);
    response.Password = password;
    response.ExpireDate = expireDate;
    response.GuestName = guestName;
    response.Score = score;
    Context_.Log->WriteLine("读卡成功，卡号为：" + response.CardNo);
    return response;
}
