// The four records of the user-data document: waypoints, routes, icons and plot
// trails. Each reports a change made through its properties to whoever watches
// it (an open editor) and then to its document, paints itself on the master
// map, answers the map's hit test, copies itself for undo and converts itself
// to and from its clipboard text record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pendrow/pendrow.h"
#include "platform/conversions/date_value.h"
#include "program/data/window_view.h"

namespace ktv {

class GPSData;

// Watches one record: an editor closes when its record is removed.
class RecordObserver {
public:
    virtual ~RecordObserver() = default;
    virtual void RecordChanged() {}
    virtual void RecordRemoved() {}
};

// The record's own events and the document it reports to (none for records
// made outside any document).
class UserRecord {
public:
    explicit UserRecord(GPSData* document) : document_(document) {}
    virtual ~UserRecord() = default;
    UserRecord(const UserRecord&) = delete;
    UserRecord& operator=(const UserRecord&) = delete;

    void Subscribe(RecordObserver* observer);
    void Unsubscribe(RecordObserver* observer);
    [[nodiscard]] GPSData* Document() const { return document_; }
    void SetDocument(GPSData* document) { document_ = document; }

protected:
    void RaiseChanged();
    void RaiseRemoved();
    GPSData* document_;

private:
    std::vector<RecordObserver*> observers_;
};

// Route waypoint values with any of these bits name a waypoint of a unit's
// aviation database, never one of the document.
inline constexpr int16_t kAviationBits = static_cast<int16_t>(0xE000);

// Dates of the integer forms: seconds since 1992-01-01 and since 1970-01-01.
inline constexpr double kFileDateEpoch = 25569.0;
[[nodiscard]] int32_t SecondsSince(platform::Date date, double epoch);
[[nodiscard]] platform::Date DateAfter(double epoch, int32_t seconds);

class WaypointObject : public UserRecord {
public:
    using UserRecord::UserRecord;

    int32_t Altitude = 0;
    std::string Comment;

    [[nodiscard]] int16_t WptIndex() const { return WptIndex_; }
    // Gives the record its number; a record held by the document moves to the
    // new number in the document's collection.
    void InitializeIndex(int16_t index);

    [[nodiscard]] int32_t X() const { return X_; }
    void SetX(int32_t value);
    [[nodiscard]] int32_t Y() const { return Y_; }
    void SetY(int32_t value);
    [[nodiscard]] const std::string& WptName() const { return WptName_; }
    void SetWptName(const std::string& value);
    [[nodiscard]] int32_t WptSymbol() const { return WptSymbol_; }
    void SetWptSymbol(int32_t value);
    [[nodiscard]] platform::Date DateModified() const { return DateModified_; }
    void SetDateModified(platform::Date value);
    [[nodiscard]] int16_t Region() const { return Region_; }
    void SetRegion(int16_t value);
    [[nodiscard]] int32_t WaypointType() const { return WaypointType_; }
    void SetWaypointType(int32_t value);

    // Degrees; writes take the conversions' limits (platform::OverflowError).
    [[nodiscard]] double Latitude() const;
    void SetLatitude(double degrees);
    [[nodiscard]] double Longitude() const;
    void SetLongitude(double degrees);

    // The date as seconds since 1992 and since 1970; dates beyond the 32-bit
    // range of either are clamped to it.
    [[nodiscard]] int32_t WendleDate() const { return SecondsSince(DateModified_, kUnitSecondsEpochDays); }
    void SetWendleDate(int32_t seconds);
    [[nodiscard]] int32_t FileDate() const { return SecondsSince(DateModified_, kFileDateEpoch); }
    void SetFileDate(int32_t seconds);
    [[nodiscard]] int32_t WSFileDate() const { return FileDate(); }
    void SetWSFileDate(int32_t seconds) { SetFileDate(seconds); }

    void Draw(const WindowObject& Window, bool RouteDraw) const;
    bool GetToolTipText(float Xpos, float Ypos, float& MinDistance, std::string& ToolTip,
                        int16_t& FoundWaypointIndex) const;
    void Delete();
    void Copy(const WaypointObject& Source);
    [[nodiscard]] std::string MakeString() const;
    bool ParseString(std::string& WaypointString);

private:
    static constexpr double kUnitSecondsEpochDays = 33604.0;
    void NotifyChanged();

    int16_t WptIndex_ = 0;
    int32_t X_ = 0;
    int32_t Y_ = 0;
    std::string WptName_;
    int32_t WptSymbol_ = 0;
    int16_t Region_ = 0;
    int32_t WaypointType_ = 0;
    platform::Date DateModified_{};
};

class RouteObject : public UserRecord {
public:
    using UserRecord::UserRecord;

    // The direction that a file or a unit gave the route: kept and given back.
    bool Reverse = false;

    [[nodiscard]] const std::string& RteName() const { return RteName_; }
    void SetRteName(const std::string& value);
    [[nodiscard]] int16_t RteIndex() const { return RteIndex_; }
    // A route held by the document moves to the new number in its collection.
    void SetRteIndex(int16_t value);

    [[nodiscard]] int16_t NumWaypoints() const { return static_cast<int16_t>(waypoints_.size()); }
    [[nodiscard]] const std::vector<int16_t>& Waypoints() const { return waypoints_; }
    void SetWaypointsCollection(std::vector<int16_t> list) { waypoints_ = std::move(list); }
    void SetWaypoints(const std::vector<int16_t>& numbers);
    [[nodiscard]] WaypointObject* Waypoint(int16_t n) const;
    [[nodiscard]] bool LegIsAviation(int16_t n) const;

    std::string AddWaypoint(int16_t WaypointNumber, std::optional<int16_t> Position = std::nullopt);
    void RemoveLeg(int16_t n);
    [[nodiscard]] double LegDistance(int16_t leg) const;
    [[nodiscard]] double TotalDistance() const;

    void Draw(const WindowObject& Window) const;
    void EditDraw(const WindowObject& Window, int16_t& EditLeg, float Xpos, float Ypos) const;
    void ConvertToMap() const;
    void Delete();
    void Copy(const RouteObject& Source);
    [[nodiscard]] std::string MakeString() const;
    bool ParseString(std::string& RouteString);

private:
    void NotifyChanged();
    void DrawLine(const WindowObject& Window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;

    std::vector<int16_t> waypoints_;
    std::string RteName_;
    int16_t RteIndex_ = 0;
};

class IconObject : public UserRecord {
public:
    using UserRecord::UserRecord;

    [[nodiscard]] int16_t IcnIndex() const { return IcnIndex_; }
    // An icon held by the document moves to the new number in its collection.
    void SetIcnIndex(int16_t value);
    [[nodiscard]] int32_t IcnSymbol() const { return IcnSymbol_; }
    void SetIcnSymbol(int32_t value);
    [[nodiscard]] int32_t X() const { return X_; }
    void SetX(int32_t value);
    [[nodiscard]] int32_t Y() const { return Y_; }
    void SetY(int32_t value);
    [[nodiscard]] double Latitude() const;
    void SetLatitude(double degrees);
    [[nodiscard]] double Longitude() const;
    void SetLongitude(double degrees);

    void Draw(const WindowObject& Window) const;
    bool GetToolTipText(const WindowObject& Window, float Xpos, float Ypos, float& MinDistance, std::string& ToolTip,
                        int16_t& FoundIconIndex) const;
    void Delete();
    void Copy(const IconObject& Source);
    [[nodiscard]] std::string MakeString() const;
    bool ParseString(std::string& IconString);

private:
    void NotifyChanged();

    int16_t IcnIndex_ = 0;
    int32_t IcnSymbol_ = 0;
    int32_t X_ = 0;
    int32_t Y_ = 0;
};

class TrailObject : public UserRecord {
public:
    using UserRecord::UserRecord;

    // Whether the unit shows the trail, and the number of points it keeps of
    // it (0: none given), as a file or a unit gave them: kept and given back.
    bool Visible = true;
    int16_t MaxTrailSize = 0;

    [[nodiscard]] const std::string& TrlName() const { return TrlName_; }
    void SetTrlName(const std::string& value);
    [[nodiscard]] int16_t TrlIndex() const { return TrlIndex_; }
    // A trail held by the document moves to the new number in its collection.
    void SetTrlIndex(int16_t value);

    [[nodiscard]] int32_t NumPoints() const { return empty_ ? 0 : static_cast<int32_t>(points_.size()); }
    [[nodiscard]] int32_t PointX(int32_t n) const;
    [[nodiscard]] int32_t PointY(int32_t n) const;
    [[nodiscard]] bool Continuous(int32_t n) const;

    void SetPoints(const std::vector<int32_t>& colPointX, const std::vector<int32_t>& colPointY,
                   const std::vector<int16_t>& colContinuous);
    void SetDeltas(int32_t OriginX, int32_t OriginY, const std::vector<int32_t>& XDeltas,
                   const std::vector<int32_t>& YDeltas);
    void TrimPoints(int32_t n);
    void CopyPoints(const TrailObject& Source);
    void Copy(const TrailObject& Source);
    void Draw(const WindowObject& Window) const;
    void Delete();
    [[nodiscard]] std::string MakeString() const;
    bool ParseString(std::string& TrailString);

private:
    void NotifyChanged();
    void MakeEmpty();

    std::vector<pendrow::MapPoint> points_{pendrow::MapPoint{0, 0}};
    std::vector<int16_t> continuous_{0};
    std::string TrlName_;
    bool empty_ = true;
    int16_t TrlIndex_ = 0;
};

// The records that a pasted text holds from its start, each read by the type
// word it starts with, whatever its fields hold: a name "Wpt" is no record of
// its own. What cannot be read as a record counts as one, which runs to the
// next field that begins with a type word; the count goes on from there.
[[nodiscard]] int32_t CountTextRecords(std::string text);

}  // namespace ktv
