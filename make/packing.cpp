#include "make/packing.hpp"

namespace {

constexpr size_t longest_run = 128;

// The length of the run of bytes equal to row[at], at most longest_run.
size_t equal_run(const uint8_t* row, size_t count, size_t at)
{
    size_t run = 1;
    while (at + run < count && run < longest_run && row[at + run] == row[at]) ++run;
    return run;
}

// Walks the row's runs: literal(from, length) for each literal run, repeat(length, value) for
// each repeat run, in order.
template <typename Literal, typename Repeat>
void walk_runs(const uint8_t* row, size_t count, Literal literal, Repeat repeat)
{
    size_t literal_start = 0;
    const auto end_literal = [&](size_t at) {
        for (size_t from = literal_start; from < at; from += longest_run)
            literal(from, at - from < longest_run ? at - from : longest_run);
    };
    for (size_t at = 0; at < count;) {
        const size_t run = equal_run(row, count, at);
        if (run >= 3 || (run == 2 && at == literal_start)) {
            end_literal(at);
            repeat(run, row[at]);
            at += run;
            literal_start = at;
        } else {
            at += run;
        }
    }
    end_literal(count);
}

} // namespace

void pack_row(const uint8_t* row, size_t count, std::vector<uint8_t>& packed)
{
    walk_runs(
        row, count,
        [&](size_t from, size_t length) {
            packed.push_back(static_cast<uint8_t>(length - 1));
            packed.insert(packed.end(), row + from, row + from + length);
        },
        [&](size_t length, uint8_t value) {
            packed.push_back(static_cast<uint8_t>(1 - static_cast<int>(length)));
            packed.push_back(value);
        });
}

size_t packed_row_size(const uint8_t* row, size_t count)
{
    size_t size = 0;
    walk_runs(
        row, count, [&](size_t, size_t length) { size += 1 + length; }, [&](size_t, uint8_t) { size += 2; });
    return size;
}
