#include "base/IniText.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// The reader's notion of space takes line breaks in, and it breaks lines at a lone CR too.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool SameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, {}, lower, lower);
}

/// A section's lines under one header, or the lines before the first header.
struct TBlock {
    std::string_view Name;
    /// False under a '[' without ']': the reader files those keys under a name no program uses.
    bool Named = true;
    /// Where a new key goes: after the last key line, or after the header when there is none.
    size_t InsertAt = 0;
};

struct TKeyLine {
    size_t Block;
    std::string_view Name;
    size_t ValueBegin;
    size_t ValueEnd;
};

/// The entries of a text as the reader finds them.
class TIniLayout {
public:
    explicit TIniLayout(std::string_view text);

    /// Where the reader starts: after a byte-order mark.
    size_t Begin() const { return Begin_; }
    /// Where the reader stops: the first NUL byte, or the end.
    size_t End() const { return End_; }
    const TKeyLine* FindKey(std::string_view section, std::string_view key) const;
    /// Index of the section's last header, or nullopt when the reader has no such section.
    std::optional<size_t> FindBlock(std::string_view section) const;
    const TBlock& Block(size_t index) const { return Blocks_[index]; }

private:
    size_t SkipSpaces(size_t pos) const;
    size_t LineEnd(size_t pos) const;
    size_t SkipLineBreak(size_t pos) const;
    size_t ScanHeader(size_t pos);
    size_t ScanKey(size_t pos);

    std::string_view Text_;
    size_t Begin_;
    size_t End_;
    std::vector<TBlock> Blocks_;
    std::vector<TKeyLine> Keys_;
};

TIniLayout::TIniLayout(std::string_view text)
    : Text_(text), Begin_(text.starts_with(Bom) ? Bom.size() : 0), End_(std::min(text.find('\0'), text.size()))
{
    size_t pos = Begin_;
    Blocks_.push_back({"", true, pos});
    while ((pos = SkipSpaces(pos)) < End_) {
        const char c = Text_[pos];
        if (c == ';' || c == '#')
            pos = LineEnd(pos);
        else if (c == '[')
            pos = ScanHeader(pos);
        else
            pos = ScanKey(pos);
    }
}

size_t TIniLayout::SkipSpaces(size_t pos) const
{
    while (pos < End_ && IsSpace(Text_[pos]))
        ++pos;
    return pos;
}

size_t TIniLayout::LineEnd(size_t pos) const
{
    while (pos < End_ && !IsLineBreak(Text_[pos]))
        ++pos;
    return pos;
}

size_t TIniLayout::SkipLineBreak(size_t pos) const
{
    if (pos == End_)
        return pos;
    return Text_[pos] == '\r' && pos + 1 < End_ && Text_[pos + 1] == '\n' ? pos + 2 : pos + 1;
}

// Like the reader, the name may start on a later line than the '['.
size_t TIniLayout::ScanHeader(size_t pos)
{
    const size_t nameBegin = SkipSpaces(pos + 1);
    size_t nameEnd = nameBegin;
    while (nameEnd < End_ && Text_[nameEnd] != ']' && !IsLineBreak(Text_[nameEnd]))
        ++nameEnd;
    if (nameEnd == End_ || Text_[nameEnd] != ']') {
        Blocks_.push_back({{}, false, nameEnd});
        return nameEnd;
    }
    const size_t next = SkipLineBreak(LineEnd(nameEnd + 1));
    while (nameEnd > nameBegin && IsSpace(Text_[nameEnd - 1]))
        --nameEnd;
    Blocks_.push_back({Text_.substr(nameBegin, nameEnd - nameBegin), true, next});
    return next;
}

// A line without '=', or with nothing before it, is no key to the reader.
size_t TIniLayout::ScanKey(size_t pos)
{
    size_t equals = pos;
    while (equals < End_ && Text_[equals] != '=' && !IsLineBreak(Text_[equals]))
        ++equals;
    if (equals == End_ || Text_[equals] != '=')
        return equals;
    if (equals == pos)
        return LineEnd(pos);
    size_t nameEnd = equals;
    while (IsSpace(Text_[nameEnd - 1]))
        --nameEnd;
    size_t valueBegin = equals + 1;
    while (valueBegin < End_ && (Text_[valueBegin] == ' ' || Text_[valueBegin] == '\t'))
        ++valueBegin;
    const size_t lineEnd = LineEnd(valueBegin);
    size_t valueEnd = lineEnd;
    while (valueEnd > valueBegin && IsSpace(Text_[valueEnd - 1]))
        --valueEnd;
    Keys_.push_back({Blocks_.size() - 1, Text_.substr(pos, nameEnd - pos), valueBegin, valueEnd});
    Blocks_.back().InsertAt = SkipLineBreak(lineEnd);
    return Blocks_.back().InsertAt;
}

// The reader keeps the last value of a key it meets twice, under any header of the section.
const TKeyLine* TIniLayout::FindKey(std::string_view section, std::string_view key) const
{
    for (auto line = Keys_.rbegin(); line != Keys_.rend(); ++line) {
        const TBlock& block = Blocks_[line->Block];
        if (block.Named && SameName(block.Name, section) && SameName(line->Name, key))
            return &*line;
    }
    return nullptr;
}

std::optional<size_t> TIniLayout::FindBlock(std::string_view section) const
{
    for (size_t index = Blocks_.size(); index-- > 0;)
        if (Blocks_[index].Named && SameName(Blocks_[index].Name, section))
            return index;
    return std::nullopt;
}

/// Bytes [From, To) of the old text give way to Text: a value, or whole new lines at From.
struct TEdit {
    size_t From;
    size_t To;
    std::string Text;
    bool NewLines = false;
};

std::string_view LineBreakOf(std::string_view text)
{
    const size_t first = text.find_first_of("\r\n");
    return first != std::string_view::npos && text[first] == '\n' ? "\n" : "\r\n";
}

// One change per key, in the order each was first made, with its last value.
std::vector<TIniChange> LastValues(const std::vector<TIniChange>& changes)
{
    std::vector<TIniChange> merged;
    for (const TIniChange& change : changes) {
        const auto same = std::ranges::find_if(merged, [&](const TIniChange& m) {
            return SameName(m.Section, change.Section) && SameName(m.Key, change.Key);
        });
        if (same == merged.end())
            merged.push_back(change);
        else
            same->Value = change.Value;
    }
    return merged;
}

std::vector<TEdit> PlanEdits(const TIniLayout& layout, const std::vector<TIniChange>& changes,
                             std::string_view lineBreak)
{
    std::vector<TEdit> edits;
    std::vector<std::pair<std::string, std::string>> newSections; // header, key lines
    for (const TIniChange& change : LastValues(changes)) {
        const std::string line = change.Key + "=" + change.Value + std::string(lineBreak);
        if (const TKeyLine* key = layout.FindKey(change.Section, change.Key)) {
            edits.push_back({key->ValueBegin, key->ValueEnd, change.Value});
        } else if (const std::optional<size_t> block = layout.FindBlock(change.Section)) {
            const size_t at = layout.Block(*block).InsertAt;
            const auto same = std::ranges::find_if(edits, [&](const TEdit& e) { return e.NewLines && e.From == at; });
            if (same == edits.end())
                edits.push_back({at, at, line, true});
            else
                same->Text += line;
        } else {
            const auto same = std::ranges::find_if(newSections, [&](const auto& s) { return SameName(s.first, change.Section); });
            if (same == newSections.end())
                newSections.emplace_back(change.Section, line);
            else
                same->second += line;
        }
    }
    for (const auto& [section, lines] : newSections)
        edits.push_back({layout.End(), layout.End(), "[" + section + "]" + std::string(lineBreak) + lines, true});
    // At the end a last empty value comes before new lines, and new sections after new keys.
    std::ranges::stable_sort(edits, [](const TEdit& a, const TEdit& b) {
        return a.From < b.From || (a.From == b.From && !a.NewLines && b.NewLines);
    });
    return edits;
}

} // namespace

std::string ApplyIniChanges(std::string_view text, const std::vector<TIniChange>& changes)
{
    const TIniLayout layout(text);
    const std::string_view lineBreak = LineBreakOf(text);
    std::string result;
    result.reserve(text.size() + 64 * changes.size());
    size_t copied = 0;
    for (const TEdit& edit : PlanEdits(layout, changes, lineBreak)) {
        result.append(text.substr(copied, edit.From - copied));
        if (edit.NewLines && result.size() > layout.Begin() && !IsLineBreak(result.back()))
            result += lineBreak;
        result += edit.Text;
        copied = edit.To;
    }
    result.append(text.substr(copied));
    return result;
}
