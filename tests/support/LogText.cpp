/*
 * Turns log text into bare messages that a test can compare without knowing the time, and builds
 * the lines expected for an entry of several lines. LogFileMessages reads the file and hands its
 * text to LogMessages.
 */
#include "support/LogText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

bool IsTimeStamp(const std::string& line)
{
    // "d" stands for a digit; any other character must match exactly.
    static const std::string pattern = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < pattern.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == 'd' ? line[i] < '0' || line[i] > '9' : line[i] != pattern[i])
            return false;
    return true;
}

} // namespace

std::vector<std::string> LogMessages(const std::string& text)
{
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        if (IsTimeStamp(line))
            line.erase(0, sizeof "yyyy-mm-dd hh:nn:ss " - 1);
        // Lines without a stamp stay whole, so an entry's TAB lines keep their TAB.
        messages.push_back(line);
    }
    // After the last CR LF, start equals the text's size; anything beyond it is an unfinished
    // line.
    EXPECT_EQ(start, text.size()) << "the log's last entry is not ended by CR LF: " << text.substr(start);
    return messages;
}

std::vector<std::string> LogFileMessages(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return LogMessages(text.str());
}

std::vector<std::string> EntryWithLines(const std::string& head, const std::string& text)
{
    std::vector<std::string> lines{head, "\t"};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF counts as one break, a lone CR or LF as one each: "a\r\nb" gives "\ta" and
            // "\tb".
            if (text.compare(i, 2, "\r\n") == 0)
                ++i;
            lines.push_back("\t");
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}
