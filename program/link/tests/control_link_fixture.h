// A connection over the real control, with the control's events handed to it
// as the main window does, for the tests that link the control with a unit.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "platform/timebase/timebase.h"
#include "program/link/connection.h"
#include "program/link/quillane_link.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {

// Hands the control's recorded events to `link` as the main window does and
// forgets them; `announced` sees each new component.
inline void DeliverControlEvents(qp::testing::ControlRef& control, Connection& link,
                                 const std::function<void(int32_t)>& announced = {}) {
    std::vector<qp::testing::RecordedEvent> recorded;
    recorded.swap(control.sink.events);
    for (auto& e : recorded) {
        int16_t a = 0;
        int32_t b = 0;
        if (e.id == 10 && !e.args.empty() && e.args[0].ToI2(a)) {
            link.NWNewHost(a);
        } else if (e.id == 11 && !e.args.empty() && e.args[0].ToI2(a)) {
            link.NWHostRemoved(a);
        } else if (e.id == 27 && e.args.size() >= 2 && e.args[0].ToI2(a) && e.args[1].ToI4(b)) {
            if (announced) {
                announced(b);
            }
            link.CPNewComponent(a, b, 0, 0);
        }
    }
}

// Delivers the control's events until `done` holds or `wait_ms` is over.
inline bool DeliverControlEventsUntil(qp::testing::ControlRef& control, Connection& link,
                                      const std::function<bool()>& done, int wait_ms,
                                      const std::function<void(int32_t)>& announced = {}) {
    const uint32_t start = platform::GetTickCount();
    bool met = false;
    while (!met && platform::TickDiff(platform::GetTickCount(), start) < static_cast<uint32_t>(wait_ms)) {
        met = qp::testing::PumpUntil([&] {
            DeliverControlEvents(control, link, announced);
            return done();
        });
    }
    return met;
}

class ControlLinkFixture : public ::testing::Test {
protected:
    // A serial link first agrees on its rate, so waits are longer than one
    // pump.
    static constexpr int kWaitMs = 30000;

    void SetUp() override {
        control.AttachWhenServed();
        link.RequestUpdates();
        ASSERT_EQ(link.LocalHostHandle, 0);
    }
    // The updates asked for in SetUp are cancelled: the control lives on for
    // the next case, whose own request would not find room in the tables.
    void TearDown() override {
        control->CPCancelNewComponentUpdate();
        control->NWCancelNewHostUpdate();
        control->NWCancelHostRemovedUpdate();
    }

    // Hands the control's recorded events to the connection and forgets them.
    void Deliver() { DeliverControlEvents(control, link, Announced()); }
    bool DeliverUntil(const std::function<bool()>& done) {
        return DeliverControlEventsUntil(control, link, done, kWaitMs, Announced());
    }
    std::function<void(int32_t)> Announced() {
        return [this](int32_t component) { components.push_back(component); };
    }

    qp::testing::ControlRef control;
    ktv::QuillaneLinkControl adapter{*control};
    FakeView view;
    RecordingEvents events;
    Connection link{adapter, view, events};
    // The components announced so far.
    std::vector<int32_t> components;
};

}  // namespace ktv::linktest
