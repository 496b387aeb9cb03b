#include "base/Descriptor.h"

#include <unistd.h>

TDescriptor::~TDescriptor()
{
    if (Fd_ >= 0)
        ::close(Fd_);
}
