// libimagequant's handles, each freed by its own function, and its failures as one line.
#pragma once

#include <libimagequant.h>

#include <memory>
#include <string>

struct liq_attr_deleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct liq_histogram_deleter {
    void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
};
struct liq_image_deleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct liq_result_deleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};
using liq_attr_pointer = std::unique_ptr<liq_attr, liq_attr_deleter>;
using liq_histogram_pointer = std::unique_ptr<liq_histogram, liq_histogram_deleter>;
using liq_image_pointer = std::unique_ptr<liq_image, liq_image_deleter>;
using liq_result_pointer = std::unique_ptr<liq_result, liq_result_deleter>;

// False, with code told in error.
inline bool liq_failed(std::string& error, liq_error code)
{
    error = "libimagequant failed (error " + std::to_string(int(code)) + ")";
    return false;
}
