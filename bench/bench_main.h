// Ratios between one of our benchmarks and the baseline measured beside it in
// the same run. Declare them next to the benchmarks:
//   QP_BENCH_RATIO("post and take", "BM_RouterPost", "BM_QueuePost", qpbench::AtMost(2.0));
// and the program prints "ours / baseline" for each, with its target.
#pragma once

#include <string>

namespace qpbench {

struct Target {
    double value;
    bool at_most;  // true: the ratio should not exceed value; false: should reach it
};
inline Target AtMost(double v) {
    return {v, true};
}
inline Target AtLeast(double v) {
    return {v, false};
}

int RegisterRatio(std::string label, std::string ours, std::string baseline, Target target);

}  // namespace qpbench

#define QP_BENCH_CONCAT_(a, b) a##b
#define QP_BENCH_CONCAT(a, b) QP_BENCH_CONCAT_(a, b)
#define QP_BENCH_RATIO(label, ours, baseline, target)             \
    static const int QP_BENCH_CONCAT(qp_bench_ratio_, __LINE__) = \
        ::qpbench::RegisterRatio(label, ours, baseline, target)
