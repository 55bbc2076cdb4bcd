// The base of the two link managers, serial (manager 0) and TCP (manager 1): the
// count of their link threads, so that a stop waits for every one of them, and
// the operations through which the link layer sends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_packet.h"
#include "platform/sync/event.h"

namespace qp {

class LinkManager {
public:
    LinkManager() = default;
    virtual ~LinkManager() = default;
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Generation counter, stopping flag and thread count back to 0.
    virtual void Start();
    // Sets the stopping flag and waits until every link thread has ended. Called
    // without the kernel lock, which the threads take on their way out.
    virtual void Stop();
    // Once per link tick.
    virtual void Service() {}
    // A flooded packet, its frame header filled, to every neighbour.
    virtual void SendToAll(const CountedPtr<PacketBlock>& packet) = 0;
    // A routed packet, its frame header filled, on one link: true when the
    // transport took it.
    [[nodiscard]] virtual bool SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) = 0;

    // Under the kernel lock: counts a link thread that is about to start; false
    // (and nothing counted) while the manager stops.
    [[nodiscard]] bool LinkManagerThreadEnter();
    // The last thing a link thread does, under the kernel lock.
    void LinkManagerThreadLeave();

    // Handed to new links by the TCP manager.
    uint16_t generation = 0;

private:
    uint8_t stopping_ = 0;
    int16_t running_ = 0;
    platform::Event all_ended_{platform::EventReset::Manual};
};

// Starts a link thread that nobody joins: it leaves its manager as the last
// thing it does. False when the system refuses a thread.
[[nodiscard]] bool StartLinkThread(std::string name, int priority, std::function<void()> body);

}  // namespace qp
