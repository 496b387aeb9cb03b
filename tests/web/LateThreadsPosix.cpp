// The test binary's own pthread_create comes before the C library's, so every thread that any
// library starts passes through here.
#include "LateThreads.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

namespace {

std::atomic<long> DelayMs{0};

struct TLateStart {
    void* (*Routine)(void*);
    void* Argument;
    long Delay;
};

void* StartLate(void* late)
{
    const TLateStart start = *static_cast<TLateStart*>(late);
    delete static_cast<TLateStart*>(late);
    std::this_thread::sleep_for(std::chrono::milliseconds(start.Delay));
    return start.Routine(start.Argument);
}

using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

TCreate RealCreate()
{
    static const TCreate create = reinterpret_cast<TCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument)
{
    const long delay = DelayMs.load();
    if (delay == 0)
        return RealCreate()(thread, attributes, routine, argument);
    auto* late = new TLateStart{routine, argument, delay};
    const int result = RealCreate()(thread, attributes, StartLate, late);
    if (result != 0)
        delete late;
    return result;
}

bool TLateThreads::Possible()
{
    return RealCreate() != nullptr;
}

TLateThreads::TLateThreads(std::chrono::milliseconds delay)
{
    DelayMs = static_cast<long>(delay.count());
}

TLateThreads::~TLateThreads()
{
    DelayMs = 0;
}
