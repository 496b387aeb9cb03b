#pragma once

#include <string>
#include <string_view>

enum class TLineBreaks { Escape, Keep };

/// `text` (UTF-8) with its control characters written out as `\r`, `\n`, `\t`, `\x1B` (C0 and DEL)
/// or `\u009B` (C1), so that a log entry cannot pass for more entries nor drive the terminal of
/// whoever reads it. With Keep, CR, LF and TAB stay as they are.
std::string EscapeControls(std::string_view text, TLineBreaks lineBreaks);

/// `text` (UTF-8) as the further lines of a log entry, readable as it came: each of its lines (apart
/// at CR LF, LF or a lone CR) on a line of its own begun with a TAB, so that none passes for an
/// entry of its own, which begins with its date; other control characters written out as above.
/// "" gives one empty line.
std::string ContinuationLines(std::string_view text);
