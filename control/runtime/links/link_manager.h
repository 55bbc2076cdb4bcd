// The base of the two link managers, serial (manager 0) and TCP (manager 1): the
// count of their link threads and the threads themselves, so that a stop waits
// for every one of them to end and joins it, and the operations through which
// the link layer sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/runtime/links/link_packet.h"
#include "control/runtime/memory/counted_ptr.h"
#include "platform/sync/event.h"
#include "platform/thread/thread.h"

namespace qp {

class LinkManager {
public:
    LinkManager() = default;
    // Threads that no stop joined are left to run to the process's end.
    virtual ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Generation counter, stopping flag and thread count back to 0.
    virtual void Start();
    // Sets the stopping flag, waits until every link thread has left and joins
    // them all: once it returns, none of them runs. Called without the kernel
    // lock, which the threads take on their way out.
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
    // Starts a link thread of this manager, counted before with
    // LinkManagerThreadEnter; the stop joins it, and a later start joins it
    // once it has ended. False when the system refuses a thread.
    [[nodiscard]] bool StartLinkThread(std::string name, int priority, std::function<void()> body);

    // Handed to new links by the TCP manager.
    uint16_t generation = 0;

private:
    struct LinkThread {
        platform::Thread thread;
        std::atomic<bool> ended{false};
    };
    // Joins the threads whose bodies have returned; under threads_lock_.
    void JoinEndedLinkThreads();

    uint8_t stopping_ = 0;
    int16_t running_ = 0;
    platform::Event all_ended_{platform::EventReset::Manual};
    // Not the kernel lock: the stop joins without it, when locks may no
    // longer lock.
    std::mutex threads_lock_;
    std::vector<std::unique_ptr<LinkThread>> threads_;
};

}  // namespace qp
