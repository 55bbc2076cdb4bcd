#include "control/search/route_from_trail.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/mapdb/positions/memo_math.h"
#include "control/search/dr_catalogue.h"

namespace qp {
namespace {

// Deviations and tolerances are held in 64 bits: positions from a file or a
// peer may lie anywhere in 32 bits, and their differences must not wrap.
constexpr int64_t kUnset = std::numeric_limits<int32_t>::max();

// One wrap step of a longitude difference, as positions are wrapped.
int64_t WrapLon(int64_t lon) {
    if (lon > kMercatorLonLimit) {
        return lon - kMercatorWorldWidth;
    }
    if (lon < -kMercatorLonLimit) {
        return lon + kMercatorWorldWidth;
    }
    return lon;
}

// metres at latitude phi in Mercator units, cut toward zero; a latitude at a
// pole, where the scale has no bound, gives the largest tolerance.
int64_t MetresAt(double metres, double phi) {
    const double units = metres / MemoCos(phi);
    if (!(units < static_cast<double>(kUnset))) {
        return kUnset;
    }
    return static_cast<int64_t>(units);
}

// The deviation of p from the chord that ends at E with slope sigma: measured
// across the chord's steeper axis so that a near-vertical chord does not blow
// it up.
int64_t Deviation(const MPosition& E, const MPosition& p, double sigma) {
    const int64_t d_lat = static_cast<int64_t>(E.MLat) - p.MLat;
    const int64_t d_lon = WrapLon(static_cast<int64_t>(E.MLon) - p.MLon);
    if (std::fabs(sigma) > 1.0) {
        return std::llabs(static_cast<int64_t>(std::trunc(static_cast<double>(d_lat) / sigma)) - d_lon);
    }
    return std::llabs(static_cast<int64_t>(std::trunc(static_cast<double>(d_lon) * sigma)) - d_lat);
}

}  // namespace

std::vector<MPosition> DRSimplifyTrail(const std::vector<MPosition>& p, std::vector<size_t>* passes) {
    if (p.empty()) {
        return {};
    }
    const size_t n = p.size();
    const double phi0 = RPositionFromMPosition(p[0]).RLat;
    const int64_t t50 = MetresAt(50.0, phi0);
    const int64_t t20 = MetresAt(20.0, phi0);
    int64_t tolerance = kUnset;
    bool tolerance_set = false;
    std::vector<MPosition> best{p[0], p[n - 1]};

    for (;;) {
        int64_t max_below = 0;
        std::vector<MPosition> pass;
        pass.reserve(kRouteFromTrailRoom);
        pass.push_back(p[0]);
        size_t s = 0;
        MPosition anchor = p[0];
        bool abandoned = false;
        if (n > 1) {
            size_t e = n - 1;
            for (;;) {
                const MPosition& E = p[e];
                const int64_t rise = static_cast<int64_t>(E.MLat) - anchor.MLat;
                const int64_t run = static_cast<int64_t>(E.MLon) - anchor.MLon;
                const double sigma = run == 0 ? 1e10 : static_cast<double>(rise) / static_cast<double>(run);
                int64_t dmax = -1;
                size_t m = s;
                // From the end back to the anchor: of equal deviations the one
                // nearest the anchor is kept.
                for (size_t i = e; i-- > s;) {
                    const int64_t d = Deviation(E, p[i], sigma);
                    if (d >= dmax) {
                        dmax = d;
                        m = i;
                    }
                }
                if (!tolerance_set) {
                    tolerance = std::max(dmax >> 1, t20);
                    tolerance_set = true;
                }
                // A split point must stand clear of the anchor, so that a
                // trail wandering on one spot does not split at every jitter.
                const bool clear = std::llabs(static_cast<int64_t>(anchor.MLat) - p[m].MLat) >= t50 ||
                                   std::llabs(static_cast<int64_t>(anchor.MLon) - p[m].MLon) >= t50;
                if (dmax > tolerance && m != s && clear) {
                    e = m;
                    continue;
                }
                if (dmax < tolerance && dmax > max_below) {
                    max_below = dmax;
                }
                if (pass.size() >= kRouteFromTrailRoom) {
                    abandoned = true;
                    break;
                }
                MPosition end = E;
                (void)MPositionWrapLon(end);
                pass.push_back(end);
                s = e;
                anchor = E;
                if (e == n - 1) {
                    break;
                }
                e = n - 1;
            }
        }
        if (passes != nullptr) {
            passes->push_back(abandoned ? kRouteFromTrailRoom : pass.size());
        }
        if (abandoned || pass.size() >= kRouteFromTrailRoom) {
            return best;
        }
        best = std::move(pass);
        if (max_below > t20 && best.size() < 20) {
            tolerance = max_below / 2;
            if (tolerance < 2 * t20) {
                tolerance = t20;
            }
            continue;
        }
        return best;
    }
}

std::vector<MPosition> DRReadTrailPoints(DSDatabase& store, uint16_t TrailNumber) {
    const int16_t number = static_cast<int16_t>(TrailNumber);
    uint16_t count = 0;
    if (store.GetNumTrailPoints(number, count) != DSDatabase::kOk) {
        return {};
    }
    // A trail may hold more points than one section carries.
    std::vector<MPosition> points;
    points.reserve(count);
    while (points.size() < count) {
        const size_t left = count - points.size();
        const int16_t n = static_cast<int16_t>(std::min<size_t>(left, kMaxTrailSectionPoints));
        DSTrailSection section;
        if (store.GetTrailSection(number, static_cast<int16_t>(points.size()), n, section) != DSDatabase::kOk ||
            section.PointCount() != n) {
            return {};
        }
        for (int16_t i = 0; i < n; ++i) {
            points.push_back(section.PositionAt(i));
        }
    }
    return points;
}

void DRRouteFromTrail(DSDatabase& store, uint16_t RequestID, uint16_t TrailNumber, const MessageAddress& reply) {
    PostNew<DRRouteCreatedFromTrailMessage>(reply, RequestID,
                                            DRPositionList{DRSimplifyTrail(DRReadTrailPoints(store, TrailNumber))});
}

}  // namespace qp
