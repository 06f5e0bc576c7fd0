// The rank filters: median, percentile and rank under every border rule.

#include <cmath>   // std::floor
#include <string>  // std::string

#include "bindings.hpp"
#include "filter_binding.hpp"
#include "zorvane/rank.hpp"

namespace zorvane_python {

namespace {

/// The rank a value of kind 'rank' gives: a whole number from 0 on (the
/// core checks that it lies below the mask's member count).
std::uint64_t rankOf(double value) {
  // Written as !(value >= 0) so that NaN is refused too. The floor test stops 2.5 but lets
  // infinity pass, which the last test catches: the bound is 2 to the 64th, the first double too
  // large for the result, and converting it would be undefined.
  if (!(value >= 0) || value != std::floor(value) || value >= 18446744073709551616.0) {
    throw py::value_error("value: rank " + std::to_string(value) +
                          " is not a whole number from 0 on");
  }
  return static_cast<std::uint64_t>(value);
}

enum class Kind { rank, median, percentile };

// Matches the exact lowercase names; any other string raises ValueError.
Kind kindOf(const std::string& kind) {
  if (kind == "rank") {
    return Kind::rank;
  }
  if (kind == "median") {
    return Kind::median;
  }
  if (kind == "percentile") {
    return Kind::percentile;
  }
  throw py::value_error("kind: '" + kind + "' is not 'rank', 'median' or 'percentile'");
}

}  // namespace

void bindRank(py::module_& module) {
  module.def(
      "rank_filter",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::string& kind, double value, unsigned threads, int mode, double cval) {
        // The kind is settled before the types are visited and the GIL is released, so the work
        // below compares an enum and not a string.
        const Kind which = kindOf(kind);
        // value is checked as a rank only for that kind. A percentile of 12.5 is a legitimate
        // value that rankOf would refuse, and the median does not read value at all.
        const std::uint64_t rank = which == Kind::rank ? rankOf(value) : 0;
        const zorvane::Border border = borderOf(mode, cval);
        visitImages<AnyPixel, SameType>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            if (which == Kind::rank) {
              zorvane::rankFilter(in, out, mask, rank, border, threads);
            } else if (which == Kind::median) {
              zorvane::medianFilter(in, out, mask, border, threads);
            } else {
              // Passes value on as given; no range test happens in this binding.
              zorvane::percentileFilter(in, out, mask, value, border, threads);
            }
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("kind"), py::arg("value"),
      py::arg("threads"), py::arg("mode"), py::arg("cval"),
      "The value of a rank among each location's neighbors: kind 'rank' (value the rank), "
      "'median' (value unused) or 'percentile' (value in 0 .. 100), under border mode code mode "
      "with constant value cval.");
}

}  // namespace zorvane_python
