#pragma once

/// While it lives, standard output and error carry the bytes the program writes as they are:
/// UTF-8, lines ended by LF, an answer's bytes (--raw) untouched; and a console window shows that
/// UTF-8 text (the answers' messages are Chinese).
class TUtf8Output {
public:
    TUtf8Output();
    ~TUtf8Output();
    TUtf8Output(const TUtf8Output&) = delete;
    TUtf8Output& operator=(const TUtf8Output&) = delete;

private:
    /// The console's code page before, given back at the end; 0 when it was left alone.
    unsigned SavedCodePage_ = 0;
};
