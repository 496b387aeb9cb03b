#pragma once

#include <string>
#include <string_view>
#include <vector>

/// One key to save: names as the program spells them, the value in the file's code page.
struct TIniChange {
    std::string Section;
    std::string Key;
    std::string Value;
};

/// `text`, the bytes of an INI file, with `changes` saved into it; every other byte stays.
///
/// The text is read as the INI reader (SimpleIni) reads it, so the line changed is the one it
/// reads: names match ASCII case-insensitively after trimming, a '[' line without ']' belongs to
/// no section, and of a key given twice in a section (under any of its headers) the last counts.
/// Only that key's value changes; its name and the spaces around '=' stay.
/// A new key goes after the last key line under the section's last header, or after that header
/// when it has none: comments and blank lines below it usually introduce what comes next.
/// A new section goes at the end, "[Section]" then its keys. The reader stops at a NUL byte, so
/// for placing new lines the text ends there. New lines end as the file's first line does (LF or
/// CR LF, CR LF when it has none); a last line without an ending gets one before new lines.
/// A key changed twice takes its last value.
std::string ApplyIniChanges(std::string_view text, const std::vector<TIniChange>& changes);
