// The map feature under the mouse pointer.
#include "program/custommap/cursor_snap.h"

#include "control/automation/quillane_interface.h"

namespace ktv {

void QuillaneFeatureSource::ReleaseResourceHandle(int16_t handle) {
    if (control_ != nullptr) {
        control_->ReleaseResourceHandle(handle);
    }
}

// Without a control this and the three reads below return -1, which the snap treats like any other
// non-zero status: a failed read.
int32_t QuillaneFeatureSource::DBGetMapFeatureType(int16_t handle, int32_t* type) {
    return control_ != nullptr ? control_->DBGetMapFeatureType(handle, type) : -1;
}

int32_t QuillaneFeatureSource::DBGetPointFeature(int16_t handle, int32_t* lat, int32_t* lon, std::string* text) {
    return control_ != nullptr ? control_->DBGetPointFeature(handle, lat, lon, text) : -1;
}

int32_t QuillaneFeatureSource::DBGetLineFeature(int16_t handle, std::string* text) {
    return control_ != nullptr ? control_->DBGetLineFeature(handle, text) : -1;
}

int32_t QuillaneFeatureSource::DBGetAreaFeature(int16_t handle, std::string* text) {
    return control_ != nullptr ? control_->DBGetAreaFeature(handle, text) : -1;
}

namespace {

// Handles cross the control's surface as 16-bit numbers.
int16_t Handle16(int32_t handle) {
    return static_cast<int16_t>(handle);
}

}  // namespace

// A handle of -1 means nothing is held, so there is nothing to give back.
tCursorSnap::~tCursorSnap() {
    if (handle_ != -1) {
        source_.ReleaseResourceHandle(Handle16(handle_));
    }
}

void tCursorSnap::SetMapFeatureHandle(int32_t NewFeatureHandle) {
    // The same handle assigned again must not be released, since the reads below still use it.
    if (handle_ != -1 && handle_ != NewFeatureHandle) {
        source_.ReleaseResourceHandle(Handle16(handle_));
    }
    // Stored before the reads, so the handle is released later even if they fail.
    handle_ = NewFeatureHandle;
    if (handle_ == -1) {
        kind_ = kFeatureNone;
        return;
    }
    // A feature whose kind or text cannot be read shows no text: never the
    // text of the feature before it.
    if (source_.DBGetMapFeatureType(Handle16(handle_), &kind_) != 0) {
        // Falling back to no kind sends the switch to the branch that clears the text.
        kind_ = kFeatureNone;
    }
    // Stays 0 when the switch makes no call, so the check after it reacts only to a read that
    // failed.
    int32_t status = 0;
    switch (kind_) {
        case kFeatureNone: text_.clear(); break;
        case kFeaturePoint: status = source_.DBGetPointFeature(Handle16(handle_), &latitude_, &longitude_, &text_); break;
        case kFeatureLine: status = source_.DBGetLineFeature(Handle16(handle_), &text_); break;
        case kFeatureArea: status = source_.DBGetAreaFeature(Handle16(handle_), &text_); break;
        default: break;
    }
    // Whatever text_ holds after a failed read, be it the previous feature's or a partial one, is
    // discarded.
    if (status != 0) {
        text_.clear();
    }
}

}  // namespace ktv
