// main() of every benchmark program: runs the benchmarks, then prints the
// registered ratios from the times of this run.
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <vector>

namespace qpbench {
namespace {

// Pairs up benchmarks by name and prints how their times compare once the run is over.
// RegisterRatio fills the list from static initializers, before main() starts; the reporter then
// gathers times while the benchmarks run, and main() joins the two by exact benchmark name. A
// missed target is only printed: the exit code is 1 for an unrecognized argument or a benchmark
// that stopped with an error.
struct Ratio {
    std::string label, ours, baseline;
    Target target;
};

// A local static is built at first use, so registrations from static initializers in other source
// files find it whatever order those files are initialized in.
std::vector<Ratio>& Ratios() {
    static std::vector<Ratio> ratios;
    return ratios;
}

// Keeps the fastest time per iteration of every benchmark while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                failed_.push_back(run.benchmark_name());
                continue;
            }
            // Repetitions also bring aggregate runs such as the mean and deviation, which must not
            // be taken for times.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, inserted] = best_.emplace(run.benchmark_name(), seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Best() const { return best_; }
    // Benchmarks that stopped with an error: they measured nothing.
    const std::vector<std::string>& Failed() const { return failed_; }

private:
    std::map<std::string, double> best_;
    std::vector<std::string> failed_;
};

}  // namespace

// The count returned gives the static of QP_BENCH_RATIO an initializer, which is what makes the
// call run before main().
int RegisterRatio(std::string label, std::string ours, std::string baseline, Target target) {
    Ratios().push_back({std::move(label), std::move(ours), std::move(baseline), target});
    return static_cast<int>(Ratios().size());
}

}  // namespace qpbench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qpbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& r : qpbench::Ratios()) {
        const auto ours = reporter.Best().find(r.ours);
        const auto base = reporter.Best().find(r.baseline);
        // A benchmark left out by a filter has no entry here, nor has a name that was registered
        // with a different spelling.
        if (ours == reporter.Best().end() || base == reporter.Best().end() || base->second <= 0) {
            std::printf("ratio %s: not measured in this run\n", r.label.c_str());
            continue;
        }
        // 3 ms against 2 ms gives 1.500, which meets AtMost(2.0) and misses AtLeast(2.0).
        const double ratio = ours->second / base->second;
        const bool met = r.target.at_most ? ratio <= r.target.value : ratio >= r.target.value;
        std::printf("ratio %s: %s / %s = %.3f (target %s %.2f) %s\n", r.label.c_str(), r.ours.c_str(),
                    r.baseline.c_str(), ratio, r.target.at_most ? "at most" : "at least", r.target.value,
                    met ? "met" : "MISSED");
    }
    for (const std::string& name : reporter.Failed()) {
        std::printf("%s stopped with an error: its ratios measure nothing\n", name.c_str());
    }
    return reporter.Failed().empty() ? 0 : 1;
}
