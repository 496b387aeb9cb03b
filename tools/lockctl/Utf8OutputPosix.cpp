// The streams carry bytes as they are, and a terminal shows them in the locale's character set.
#include "tools/lockctl/Utf8Output.h"

TUtf8Output::TUtf8Output() = default;

TUtf8Output::~TUtf8Output() = default;
