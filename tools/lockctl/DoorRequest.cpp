#include "tools/lockctl/DoorRequest.h"

#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "base/DateTime.h"

namespace {

constexpr const char* RootName = "DoorRequest";

std::string ToText(const pugi::xml_document& document)
{
    std::ostringstream out;
    // One line, no declaration: what a PMS sends.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

pugi::xml_node AddRoot(pugi::xml_document& document, const std::string& type)
{
    pugi::xml_node root = document.append_child(RootName);
    root.append_attribute("type").set_value(type.c_str());
    return root;
}

void AddChild(pugi::xml_node& parent, const char* name, const std::string& text)
{
    // An empty element still takes its position.
    parent.append_child(name).append_child(pugi::node_pcdata).set_value(text.c_str());
}

void CheckStayTime(const std::string& text, const char* option)
{
    if (!DoorRequest::IsStayTime(text))
        throw std::invalid_argument(std::string(option) + " must be a date and time as \"YYYY-MM-DD hh:mm:ss\", not \""
                                    + text + "\"");
}

} // namespace

namespace DoorRequest {

std::string Simple(const std::string& type)
{
    pugi::xml_document document;
    AddRoot(document, type);
    return ToText(document);
}

std::string IssueCard(const TIssueCardFields& fields)
{
    CheckStayTime(fields.CheckIn, "--checkin");
    CheckStayTime(fields.CheckOut, "--checkout");
    pugi::xml_document document;
    pugi::xml_node root = AddRoot(document, "IssueCard");
    // Positions 0..10; the date and the time travel as two children each.
    AddChild(root, "RequestID", "");
    AddChild(root, "RegisterId", fields.RegisterId);
    AddChild(root, "BuildingCode", fields.BuildingCode);
    AddChild(root, "FloorCode", fields.FloorCode);
    AddChild(root, "RoomNo", fields.RoomNo);
    AddChild(root, "GuestName", fields.GuestName);
    AddChild(root, "CheckInDate", fields.CheckIn.substr(0, 10));
    AddChild(root, "CheckInTime", fields.CheckIn.substr(11));
    AddChild(root, "CheckOutDate", fields.CheckOut.substr(0, 10));
    AddChild(root, "CheckOutTime", fields.CheckOut.substr(11));
    AddChild(root, "IsCopy", fields.IsCopy ? "1" : "0");
    return ToText(document);
}

bool IsStayTime(const std::string& text)
{
    static const std::string Shape = "0000-00-00 00:00:00";
    if (text.size() != Shape.size())
        return false;
    for (size_t i = 0; i < Shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (Shape[i] == '0' ? !digit : text[i] != Shape[i])
            return false;
    }
    return ParseDateTime(text).has_value();
}

} // namespace DoorRequest
