#include "make/beside.hpp"

#include <sched.h>

#include <algorithm>

namespace {

constexpr size_t most_pictures_at_once = 4;

} // namespace

size_t pictures_at_once()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int usable = sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    return std::clamp(static_cast<size_t>(usable), size_t{1}, most_pictures_at_once);
}

signals_held_back::signals_held_back()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
}

signals_held_back::~signals_held_back()
{
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
