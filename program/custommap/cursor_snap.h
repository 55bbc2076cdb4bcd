// The map feature under the mouse pointer on the master map: the control's
// resource handle of the feature, with its kind, position and text read from
// the control when the handle is assigned.
#pragma once

#include <cstdint>
#include <string>

namespace qp {
class IQuillane;
}

namespace ktv {

// Map feature kinds as the control reports them.
inline constexpr int32_t kFeatureNone = 0;
inline constexpr int32_t kFeaturePoint = 1;
inline constexpr int32_t kFeatureLine = 2;
inline constexpr int32_t kFeatureArea = 3;

// The control's calls that the cursor snap makes.
class FeatureSource {
public:
    virtual ~FeatureSource() = default;
    virtual void ReleaseResourceHandle(int16_t handle) = 0;
    virtual int32_t DBGetMapFeatureType(int16_t handle, int32_t* type) = 0;
    virtual int32_t DBGetPointFeature(int16_t handle, int32_t* lat, int32_t* lon, std::string* text) = 0;
    virtual int32_t DBGetLineFeature(int16_t handle, std::string* text) = 0;
    virtual int32_t DBGetAreaFeature(int16_t handle, std::string* text) = 0;
};

// The calls on the control itself; `control` may be null (nothing is asked).
class QuillaneFeatureSource : public FeatureSource {
public:
    explicit QuillaneFeatureSource(qp::IQuillane* control) : control_(control) {}
    void ReleaseResourceHandle(int16_t handle) override;
    int32_t DBGetMapFeatureType(int16_t handle, int32_t* type) override;
    int32_t DBGetPointFeature(int16_t handle, int32_t* lat, int32_t* lon, std::string* text) override;
    int32_t DBGetLineFeature(int16_t handle, std::string* text) override;
    int32_t DBGetAreaFeature(int16_t handle, std::string* text) override;

private:
    qp::IQuillane* control_;
};

class tCursorSnap {
public:
    // `source` must outlive the snap.
    explicit tCursorSnap(FeatureSource& source) : source_(source) {}
    // The control keeps a feature alive until its handle is released, so the
    // last one is given back here rather than left to the end of the run.
    ~tCursorSnap();
    tCursorSnap(const tCursorSnap&) = delete;
    tCursorSnap& operator=(const tCursorSnap&) = delete;

    // Assigning releases the previous handle (unless it is the same one) and
    // reads the new feature; -1 means none, and leaves the last feature's
    // position and text readable.
    void SetMapFeatureHandle(int32_t NewFeatureHandle);
    [[nodiscard]] int32_t MapFeatureHandle() const { return handle_; }
    [[nodiscard]] int32_t MapFeatureType() const { return kind_; }
    [[nodiscard]] int32_t Latitude() const { return latitude_; }
    [[nodiscard]] int32_t Longitude() const { return longitude_; }
    [[nodiscard]] const std::string& Text() const { return text_; }

private:
    FeatureSource& source_;
    int32_t handle_ = -1;
    int32_t kind_ = kFeatureNone;
    int32_t latitude_ = 0;
    int32_t longitude_ = 0;
    std::string text_;
};

}  // namespace ktv
