#pragma once

#include <string>
#include <vector>

/// The messages of a log file's text, read as UTF-8: its lines (CR LF apart), each without its
/// "yyyy-mm-dd hh:nn:ss " time stamp; the further lines of an entry (a request's own lines) as they
/// stand. A text whose last entry is not ended by CR LF fails the test.
std::vector<std::string> LogMessages(const std::string& text);

/// The messages of the log file at `path`; none when there is no file.
std::vector<std::string> LogFileMessages(const std::string& path);

/// The log lines of an entry `head` whose further lines hold `text`, each begun with a TAB, as the
/// log writes a received request (`text` without control characters but line breaks).
std::vector<std::string> EntryWithLines(const std::string& head, const std::string& text);
