#include "tools/lockctl/Utf8Output.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

TUtf8Output::TUtf8Output()
{
    // Text mode would turn each LF into CR LF, in an answer's bytes too.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // A console shows bytes in its own code page, the OEM one unless told otherwise.
    const UINT before = ::GetConsoleOutputCP();
    if (before != 0 && before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        SavedCodePage_ = before;
}

TUtf8Output::~TUtf8Output()
{
    // The console outlives the program: the next one there finds it as it was.
    if (SavedCodePage_ != 0)
        ::SetConsoleOutputCP(SavedCodePage_);
}
