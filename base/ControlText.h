#pragma once

#include <string>
#include <string_view>

enum class TLineBreaks { Escape, Keep };

/// `text` (UTF-8) with its control characters written out as `\r`, `\n`, `\t`, `\x1B` (C0 and DEL)
/// or `\u009B` (C1), so that a log entry cannot pass for more entries nor drive the terminal of
/// whoever reads it. With Keep, CR, LF and TAB stay as they are.
std::string EscapeControls(std::string_view text, TLineBreaks lineBreaks);
