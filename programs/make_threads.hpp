// Work on threads beside the main one, for a run over many pictures: each picture is read and
// converted on a thread of its own while the main thread writes those before it.
#pragma once

#include <stddef.h>

#include <future>
#include <system_error>
#include <utility>

#include "common/ending_signals.hpp"

// How many pictures are worked on at once: one for each processor that the run may use, at
// most 4, and no more than one for each 2 GiB of the memory (or of the address space that
// ulimit -v leaves), since each may take up to 1 GB.
size_t pictures_at_once();

// Runs work() on a thread of its own, its result to be taken from the future. The thread takes
// no signal: they all go to the main thread, whose handlers hold them back around the steps
// that must not be cut. Where no thread can be started (a limit on processes, say), work()
// runs as the future is waited for, on the waiting thread.
template <typename Work>
auto start_beside(Work work) -> std::future<decltype(work())>
{
    const signals_held held(signals_held::which::all);
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}
