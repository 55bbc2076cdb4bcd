// The notices of the modules that a connected unit serves (event generator,
// sonar, keys, GPS, navigation) as the control's events. What a unit sends is
// not trusted: counts are held to what a notice carries, and a message of
// another class under a known id is dropped.
#include "control/automation/event_notices.h"
#include "control/automation/quillane_ctrl.h"
#include "control/automation/unit_conversions.h"
#include "control/clients/eg_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/sn_client.h"
#include "control/runtime/time/date_time.h"

namespace qp {
namespace {

// Keeps the 16 bits and reads them as signed, since the events carry signed shorts: 40000 arrives
// as -25536. A tag that a caller gave as -5 and that travelled as 65531 is -5 again.
int16_t Short(uint16_t value) {
    return static_cast<int16_t>(value);
}
// Seconds beyond 2147483647 come out negative, as the events carry a signed long.
int32_t JulianOf(const DateTime& time) {
    return static_cast<int32_t>(DateTimeToJulian(time));
}

}  // namespace

// The module chooses the group of message classes, and On then picks out the class that the
// message really has; its lambda receives the typed message and fires the event. A new notice
// needs an On line under its module, and a new module needs a case, or its messages end in the
// default branch unseen.
void CQuillaneCtrl::OnUnitNotice(const Message& message) {
    switch (message.module) {
        case kEGModule:
            // The id is widened to a long here, while the caller's request took it as a short.
            On<EGDelayedCallbackMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::EGDelayedCallback>(static_cast<int32_t>(m.CallbackID));
            });
            On<EGPulseMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::EGPulseEvent>(static_cast<int32_t>(m.PulseFrequency));
            });
            break;
        case kSNModule:
            // The event is fired whether or not the depth is valid. The flag travels beside the
            // value, and a handler has to look at it before using the number; the same holds for
            // the temperatures and the speed below.
            On<SNDepthNoticeMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::SNNewDepth>(Short(m.RequestID), static_cast<double>(m.Depth), FlagOf(m.DepthValid));
            });
            // Three readings share one event, each followed by its own flag, so one of them may be
            // valid while the others are not.
            On<SNTemperatureNoticeMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::SNNewTemperature>(Short(m.RequestID), static_cast<double>(m.WaterTemperature),
                                                      FlagOf(m.WaterTemperatureValid),
                                                      static_cast<double>(m.Temperature2), FlagOf(m.Temperature2Valid),
                                                      static_cast<double>(m.Temperature3), FlagOf(m.Temperature3Valid));
            });
            On<SNSpeedNoticeMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::SNNewWaterSpeed>(Short(m.RequestID), static_cast<double>(m.WaterSpeed),
                                                     FlagOf(m.WaterSpeedValid));
            });
            On<SNRangeCellNoticeMessage>(message, [&](const auto& m) {
                // The event takes the array by address, so this local has to outlive the Fire
                // call. Its length is the count held to the cells carried, so a handler can rely
                // on the array's own bounds.
                Variant cells = RangeCellArrayOf(m.Cells);
                Fire<QuillaneEvent::SNRangeCellUpdate>(Short(m.RequestID), static_cast<double>(m.Cells.UpperLimit),
                                                       static_cast<double>(m.Cells.LowerLimit), &cells,
                                                       FlagOf(m.Cells.TableIs50kHz),
                                                       FlagOf(m.Cells.RangeCellCutoffUsed));
            });
            break;
        case kKYModule:
            // Key down and key up have the same shape, with the subscriber's tag first, then the
            // key as a long.
            On<KYKeyDownMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::KYKeyDown>(Short(m.RequestID), static_cast<int32_t>(m.Key));
            });
            On<KYKeyUpMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::KYKeyUp>(Short(m.RequestID), static_cast<int32_t>(m.Key));
            });
            break;
        case kGPModule:
            // Both times come from one notice and are converted the same way, so a handler can
            // take their difference as the offset between local time and UTC.
            On<GPTimeUpdateMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::GPTimeUpdate>(Short(m.RequestID), JulianOf(m.UTCTime), JulianOf(m.LocalTime));
            });
            On<GPGPSUpdateMessage>(message, [&](const auto& m) {
                // A reference into the message, good only while the lambda runs. Position,
                // altitude and speed are passed on even when their flags say they are not valid.
                const GPSFixRecord& fix = m.Fix;
                Fire<QuillaneEvent::GPGPSUpdate>(Short(m.RequestID), FlagOf(fix.PositionValid),
                                                 FlagOf(fix.AltitudeValid), FlagOf(fix.DGPSUsed),
                                                 FlagOf(fix.SimulatorOn), fix.Position.RLat, fix.Position.RLon,
                                                 fix.Altitude, fix.Speed, fix.Track, fix.PositionError);
            });
            // One satellite notice becomes a whole series of events, so it has a method of its
            // own.
            On<GPSatUpdateMessage>(message, [&](const auto& m) { OnSatelliteNotice(m); });
            // The 16-bit figures go through Short, so one above 32767 would reach the handler as a
            // negative number.
            On<GPDGPSStatusUpdateMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::GPDGPSStatusUpdate>(Short(m.RequestID), static_cast<int16_t>(m.Status),
                                                        FlagOf(m.InformationValid), Short(m.AgeOfLastCorrections),
                                                        Short(m.StationID), Short(m.SignalStrength), Short(m.SNR),
                                                        Short(m.BitRate), static_cast<double>(m.Frequency));
            });
            break;
        case kNVModule:
            // One navigation notice is split over two events: first where the unit is, between
            // start and destination, then the figures calculated for the way. Both carry the same
            // tag, which lets a handler put the halves together.
            On<NVNavUpdateMessage>(message, [&](const auto& m) {
                const NVNavRecord& nav = m.Navigation;
                const GPSFixRecord& fix = nav.Fix;
                // From the position flag onward the arguments have the order of GPGPSUpdate, with
                // the start and the destination put before them.
                Fire<QuillaneEvent::NVNavUpdatePosition>(
                    Short(m.RequestID), m.Start.RLat, m.Start.RLon, m.Destination.RLat, m.Destination.RLon,
                    FlagOf(fix.PositionValid), FlagOf(fix.AltitudeValid), FlagOf(fix.DGPSUsed), FlagOf(fix.SimulatorOn),
                    fix.Position.RLat, fix.Position.RLon, fix.Altitude, fix.Speed, fix.Track, fix.PositionError);
                // Fired after the position, so a handler that needs both can act on this one.
                // NavCalculationOn tells whether the figures are being calculated; they are sent
                // either way.
                Fire<QuillaneEvent::NVNavUpdateNavigation>(
                    Short(m.RequestID), FlagOf(nav.NavCalculationOn), nav.DistanceToGo, nav.Bearing, nav.ReverseBearing,
                    nav.Course, nav.CrossTrackError, nav.CourseDistance, nav.VelocityMadeGood,
                    static_cast<int32_t>(nav.EstimatedTimeEnroute));
            });
            break;
        // A module that is not listed here fires nothing.
        default:
            break;
    }
}

// The channels in record order, the DOPs, the count, then the satellites that
// the count names and the notice carries: a unit's count never walks past the
// twelve entries.
void CQuillaneCtrl::OnSatelliteNotice(const GPSatUpdateMessage& m) {
    // Every event of the series carries this tag, so a handler can tell which subscription it
    // belongs to.
    const int16_t request = Short(m.RequestID);
    // Unused channels are reported as well, with their flags at 0, so the number of events is the
    // same for each notice and the index, counted from 0, is the channel's place in the record.
    for (size_t i = 0; i < m.Channels.size(); ++i) {
        const GPChannel& c = m.Channels[i];
        Fire<QuillaneEvent::GPChannelUpdate>(request, static_cast<int16_t>(i), FlagOf(c.ChannelValid),
                                             FlagOf(c.ChannelUsed), FlagOf(c.DGPSCorrections), Short(c.PRN),
                                             Short(c.SNR));
    }
    Fire<QuillaneEvent::GPDOPsUpdate>(request, static_cast<double>(m.GDOP), static_cast<double>(m.PDOP),
                                      static_cast<double>(m.HDOP), static_cast<double>(m.VDOP),
                                      static_cast<double>(m.TDOP));
    // This is the unit's own count, unlimited. If it says 15, the event says 15, yet no more than
    // twelve satellite events can follow, so a handler should not wait for as many as the count.
    Fire<QuillaneEvent::GPNumVisibleSatellitesUpdate>(request, Short(m.NumVisibleSatellites));
    const size_t visible = GPVisibleSatelliteCount(m);
    // The index counts from 0 within this notice alone; the PRN is what identifies a satellite
    // from one notice to the next.
    for (size_t i = 0; i < visible; ++i) {
        const GPVisibleSatellite& s = m.Satellites[i];
        Fire<QuillaneEvent::GPVisibleSatelliteUpdate>(request, static_cast<int16_t>(i), Short(s.PRN), s.Azimuth,
                                                      s.Elevation);
    }
}

}  // namespace qp
