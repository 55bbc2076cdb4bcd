// A map database service without its tasks, a polygon canvas registered as a
// resource, and the requests and answers of the drawing task, for the tests of
// the map layers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "control/graphics/gr_client.h"
#include "control/graphics/graphics_manager.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/service/db_service.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/mailbox.h"
#include "testsupport/ascii_raster.h"

namespace qp::testing {

// Runs the drawing task synchronously, with no task of its own. SetUp loads the database module,
// requests the canvas and lays the view over it, then clears the canvas to a background colour
// that no map scheme in use shares. A test builds a request, Draw passes it through the service's
// own queue to the drawing code, and the reply lands in the fixture's mailbox. Answers empties
// that mailbox in arrival order, while Picture turns the canvas into letters for comparison. The
// service is shared by the whole program, so TearDown takes the test's state out of it again.
struct LayerAnswer {
    uint16_t frame_sequence = 0;
    uint16_t layer_code = 0;
    uint8_t flag = 0;
    friend bool operator==(const LayerAnswer&, const LayerAnswer&) = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison. The flag
// is widened to int because a uint8_t would be streamed as a character.
inline void PrintTo(const LayerAnswer& a, std::ostream* os) {
    *os << "{" << a.frame_sequence << ", " << a.layer_code << ", " << int(a.flag) << "}";
}

// The canvas is 32 x 16 pixels over the Mercator rectangle (0, 0)-(1500, 3100):
// 100 units a pixel from pixel centre to pixel centre, latitude upwards.
class MapWindowDrawingTest : public ::testing::Test {
public:
    static constexpr int16_t kWidth = 32;
    static constexpr int16_t kHeight = 16;
    static constexpr int32_t kUnitsPerPixel = 100;

protected:

    void SetUp() override {
        (void)TheResourceRegistry();
        DBModuleLoad();
        service = TheDBService();
        GRClient graphics(MessageAddress{});
        ASSERT_EQ(graphics.RequestCanvas({kWidth, kHeight}, 1, 0, canvas), 0);
        MapViewSetup(view, {0, 0, (kHeight - 1) * kUnitsPerPixel, (kWidth - 1) * kUnitsPerPixel}, {kWidth, kHeight},
                     0, {kHeight * kUnitsPerPixel / 2, kWidth * kUnitsPerPixel / 2}, 1.0f);
        // The pictures tell these colours apart from the cleared canvas.
        const uint8_t used[] = {GetColorValue(kMapNotDrawnScheme), GetColorValue(kMapCoverageScheme),
                                GetColorValue(kMapOutlineScheme)};
        // Picture gives each of these colours its own letter by comparing in turn, so two equal
        // colours would hide the later letter.
        ASSERT_NE(used[0], used[1]);
        ASSERT_NE(used[1], used[2]);
        ASSERT_NE(used[0], used[2]);
        // Three colours are in use, so this takes three steps at most: with 1, 2 and 9 in use,
        // background would end at 3.
        while (std::find(std::begin(used), std::end(used), background) != std::end(used)) {
            ++background;
        }
        Clear();
    }
    void TearDown() override {
        CountedPtr<Message> left;
        while (MailboxTake(answers, left) == 0) {
        }
        service->libraries.clear();
        service->library_count = 0;
        DBModuleUnload();
        MapLoaderBeginScan();
    }

    // The window number is not checked here, so a test can name a window that does not exist, such
    // as 3 or -1. The fixed frame sequence 7 is what the expected answers carry.
    CountedPtr<DrawRequest> Request(uint16_t layer_code, int16_t window = 0, float scale = 100.0f) {
        CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
        request->frame_sequence = 7;
        request->layer_code = layer_code;
        request->map_instance = window;
        request->canvas = canvas;
        request->view = view;
        request->view_scale = scale;
        request->reply = MailboxAddress(answers);
        return request;
    }

    // Queues the request as the database does and lets the task draw it.
    void Draw(CountedPtr<DrawRequest> request) {
        {
            // Appending directly skips QueueDrawRequest, so the pending count is raised by hand.
            // The inner block releases the lock before the request is taken.
            RecursiveLockGuard guard(service->queue_lock);
            service->draw_queue.Append(request.Get());
            ++service->pending_draws;
        }
        // What gets drawn is whatever the queue hands back, so a request left there earlier could
        // be taken instead of this one.
        CountedPtr<DrawRequest> taken = service->TakeDrawRequest();
        ASSERT_TRUE(taken);
        DrawQueuedRequest(*service, *taken);
    }

    void Clear() {
        CountedPtr<GRCanvas> found = FindCanvas(canvas);
        ASSERT_TRUE(found);
        found->FillRect(0, 0, kWidth - 1, kHeight - 1, background);
    }

    std::vector<LayerAnswer> Answers() {
        std::vector<LayerAnswer> seen;
        CountedPtr<Message> message;
        // Taking removes the messages, so a second call sees only answers that arrived since the
        // first.
        while (MailboxTake(answers, message) == 0) {
            const auto* drawn = dynamic_cast<const PLLayerDrawnMessage*>(message.Get());
            // A message of another type fails the test but does not end the loop; it is left out
            // of the list.
            EXPECT_NE(drawn, nullptr);
            if (drawn != nullptr) {
                seen.push_back({drawn->FrameSequence, drawn->LayerCode, drawn->Flag});
            }
        }
        return seen;
    }

    // 'n' not drawn (38), 'c' coverage (48), 'o' outline (69), '.' background,
    // '#' anything else.
    std::string Picture() {
        CountedPtr<GRCanvas> found = FindCanvas(canvas);
        // A canvas that is no longer registered yields a text that matches no raster, so the
        // comparison fails without reading a null pointer.
        if (!found) {
            return "gone";
        }
        const uint8_t not_drawn = GetColorValue(kMapNotDrawnScheme);
        const uint8_t coverage = GetColorValue(kMapCoverageScheme);
        const uint8_t outline = GetColorValue(kMapOutlineScheme);
        return testsupport::RenderAscii(kWidth, kHeight, [&](int x, int y) {
            const uint8_t p = found->bitmap.Row(y)[x];
            return p == not_drawn ? 'n' : p == coverage ? 'c' : p == outline ? 'o' : p == background ? '.' : '#';
        });
    }

    DBService* service = nullptr;
    ResourceHandle canvas;
    uint8_t background = 1;
    MapView view;
    Mailbox answers;
};

}  // namespace qp::testing
