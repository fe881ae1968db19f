#include "programs/make_threads.hpp"

#include <sched.h>
#include <stdint.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr size_t most_pictures_at_once = 4;
// The memory kept for each picture worked on, twice the most that one takes.
constexpr uint64_t memory_for_a_picture = uint64_t{2} << 30;

// The memory that the run may take: the machine's, or less where ulimit -v says so.
uint64_t memory_for_the_run()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
    rlimit space;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        memory = std::min<uint64_t>(memory, space.rlim_cur);
    return memory;
}

} // namespace

size_t pictures_at_once()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int usable = sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    const uint64_t by_memory = memory_for_the_run() / memory_for_a_picture;
    return std::clamp(std::min<size_t>(static_cast<size_t>(usable), static_cast<size_t>(by_memory)), size_t{1},
                      most_pictures_at_once);
}
