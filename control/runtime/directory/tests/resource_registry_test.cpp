/*
 * Follows shared resources from registration to release. Registering fills a slot and gives a
 * handle whose copies together count as one hold of this host; writing a handle for another host
 * adds a hold for that host. Holds change through notices posted to the manager's mailbox, and a
 * resource goes when its last hold does. RegistryTest owns that mailbox and serves it by hand, so
 * a test can look at the registry before and after the notices take effect.
 */
#include "control/runtime/directory/resource_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/directory/resource_manager.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/directory/tests/directory_probe.h"

namespace qp::testing {
namespace {

constexpr HostAddress kThirdHost{0x0506, 0x55667788};

// Counts its releases and destructions.
struct TestResource : SharedResource {
    // The counters belong to the caller and must outlive the resource, whose destructor still
    // writes to one of them.
    explicit TestResource(int* released_count, int* destroyed_count)
        : released(released_count), destroyed(destroyed_count) {}
    ~TestResource() override { ++*destroyed; }
    void OnReleased() override { ++*released; }

    int* released;
    int* destroyed;
};

// Module 21's message 0 carries three handles, so that writing it for another
// host shows the holds it adds.
struct HandlesNote : Message {
    HandlesNote() : Message(kModule21, 0) {}
    ResourceHandle handles[3];
};
// The cast is unchecked and relies on the codec table, which picks this writer by module and
// message id.
void WriteHandlesNote(const Message& m, BinaryStream& s) {
    for (const ResourceHandle& h : static_cast<const HandlesNote&>(m).handles) {
        WriteResourceHandle(s, h);
    }
}
// Each handle is read in place, over the empty one that the new note starts with.
void ReadHandlesNote(CountedPtr<Message>& out, BinaryStream& s) {
    CountedPtr<HandlesNote> note = CountedNew<HandlesNote>();
    for (ResourceHandle& h : note->handles) {
        ReadResourceHandle(s, h);
    }
    out = note;
}
constexpr MessageCodec kHandlesCodecs[4] = {{WriteHandlesNote, ReadHandlesNote},
                                            {WriteHandlesNote, ReadHandlesNote},
                                            {WriteHandlesNote, ReadHandlesNote},
                                            {WriteHandlesNote, ReadHandlesNote}};
// Four one-way entries and no requests. The entries are alike; the tests post id 0.
constexpr CodecTableRow kHandlesRow{4, kHandlesCodecs, 0, nullptr};

// A registry whose manager mailbox the test serves by hand.
class RegistryTest : public DirectoryTest {
protected:
    RegistryTest() {
        // Must come before the first registration, since each handle carries this address and
        // sends its release there.
        registry.SetOwnAddress(MailboxAddress(manager));
        CodecTableSetRow(kModule21, &kHandlesRow);
    }
    // The codec table outlives the test, so the row is taken out again and the next test finds the
    // module as it was.
    ~RegistryTest() override { CodecTableSetRow(kModule21, nullptr); }

    CountedPtr<SharedResource> NewResource() { return CountedNew<TestResource>(&released, &destroyed); }

    // The pointer from NewResource ends with the call, which leaves the registry as the resource's
    // owner. Emptying the slot therefore also destroys the resource.
    ResourceHandle Register() {
        ResourceHandle handle;
        EXPECT_EQ(registry.RMRegisterResource(NewResource(), handle), 0);
        return handle;
    }

    // Hands every queued notice to the resource manager; returns how many.
    size_t Serve() {
        // Takes the whole batch first, so a notice posted while these are dispatched waits for the
        // next call.
        const auto messages = Drain(manager);
        for (const CountedPtr<Message>& m : messages) {
            ResourceManagerDispatch(registry, *m);
        }
        return messages.size();
    }

    // Walks the slot's linked list of holders. A host without a record gives 0, so the result does
    // not tell a missing record from an empty one.
    uint16_t Holds(uint16_t slot, const HostAddress& host) {
        for (const HolderRecord* r = registry.slots[slot].holders.Get(); r != nullptr; r = r->next.Get()) {
            if (r->host == host) {
                return r->count;
            }
        }
        return 0;
    }

    // A notice of module 18 as it arrives from a peer.
    void Inbound(uint16_t id, uint16_t slot, uint32_t sequence, const HostAddress& holder) {
        MemoryStream s;
        // The header as the router reads it: the destination task, the module and the message id.
        // The body is the same for both ids, where 0 adds a hold and 1 releases one.
        WriteTaskId(s, manager.address);
        StreamWriteU16(s, kRMModule);
        StreamWriteU16(s, id);
        StreamWriteU16(s, slot);
        StreamWriteU32(s, sequence);
        WriteHostAddress(s, holder);
        ChunkedStream in(Bytes(s.Buffer(), s.Buffer() + s.WritePosition()), 5);
        // The message comes from kRemoteHost whatever holder it names, which lets a test tell the
        // sender from the holder.
        InboundDeliver(in, kRemoteHost);
    }

    // The counters and the mailbox stand before the registry, so they are destroyed after it, and
    // resources still in its slots can count their destruction.
    int released = 0;
    int destroyed = 0;
    Mailbox manager;
    ResourceRegistry registry;
};

// The cursor moves on from the last slot given and the sequence grows by one for each
// registration, whatever slot it gets. A stale handle to a reused slot thus differs in its
// sequence.
TEST_F(RegistryTest, SlotsAreHandedOutRoundFromTheCursorWithOneSequenceCounter) {
    ResourceHandle a = Register();
    ResourceHandle b = Register();
    EXPECT_EQ(a.Slot(), 0);
    EXPECT_EQ(a.Sequence(), 0u);
    EXPECT_EQ(b.Slot(), 1);
    EXPECT_EQ(b.Sequence(), 1u);
    EXPECT_EQ(a.Registry(), MailboxAddress(manager));
    EXPECT_EQ(DirectoryProbe::ShareCount(a), 1);
    EXPECT_EQ(Holds(0, {}), 1);

    a.ResourceHandleRelease();
    // The release is only a notice until it is served; the slot becomes empty here and not when
    // the handle lets go.
    EXPECT_EQ(Serve(), 1u);
    EXPECT_FALSE(registry.slots[0].resource);
    ResourceHandle c = Register();
    EXPECT_EQ(c.Slot(), 2) << "a freed slot waits for the cursor";
    EXPECT_EQ(c.Sequence(), 2u);

    std::vector<ResourceHandle> rest;
    // Slots 3 to 199 take 197 registrations. Slots 1 and 2 are still held, so slot 0 is then the
    // only free one, and the cursor must wrap to find it.
    for (int i = 3; i < kResourceSlots; ++i) {
        rest.push_back(Register());
    }
    EXPECT_EQ(rest.back().Slot(), 199);
    ResourceHandle again = Register();
    EXPECT_EQ(again.Slot(), 0);
    EXPECT_EQ(again.Sequence(), 200u);

    CountedPtr<SharedResource> found;
    EXPECT_EQ(registry.RMLookupResource(again, found), 0);
    EXPECT_EQ(found.Get(), registry.slots[0].resource.Get());
    // Slot 0 is occupied again, by sequence 200, so a handle with sequence 0 must not find the new
    // resource.
    EXPECT_EQ(registry.RMLookupResource(ResourceHandle::ResourceHandleMake(MailboxAddress(manager), 0, 0), found),
              kResourceNotFound)
        << "an older registration of the slot";
    // A failed lookup also empties the pointer, which held the resource of the lookup before.
    EXPECT_FALSE(found);
    EXPECT_EQ(registry.RMLookupResource(ResourceHandle(), found), kResourceNotFound);
}

TEST_F(RegistryTest, AFullRegistryRefusesWithAnEmptyHandleAndKeepsItsCursor) {
    std::vector<ResourceHandle> handles;
    for (int i = 0; i < kResourceSlots; ++i) {
        handles.push_back(Register());
    }
    // Starts as a copy of a live handle, so that the refusal has something to overwrite; the share
    // count of handle 5 goes from 2 back to 1.
    ResourceHandle refused = handles[5];
    EXPECT_EQ(registry.RMRegisterResource(NewResource(), refused), kResourceRegistryFull);
    EXPECT_TRUE(refused.IsEmpty());
    EXPECT_EQ(refused.Registry(), kNullMessageAddress);
    EXPECT_EQ(DirectoryProbe::ShareCount(refused), 0);
    // Both values are the last ones given, not the next: 200 registrations from 0 end at 199, and
    // the refusal moves neither.
    EXPECT_EQ(registry.cursor, 199);
    EXPECT_EQ(registry.sequence_counter, 199u);
    EXPECT_EQ(DirectoryProbe::ShareCount(handles[5]), 1) << "the handle that was overwritten gave up its copy";
    EXPECT_EQ(destroyed, 1) << "the refused resource";
}

TEST_F(RegistryTest, OnlyTheLastOfFiveCopiesReleasesTheHold) {
    // The vector copies the handle out of a temporary list. The list's copy ends with this line
    // and posts nothing, because the vector's copy still shares the hold.
    std::vector<ResourceHandle> copies{Register()};
    for (int i = 0; i < 4; ++i) {
        copies.push_back(copies.front());
    }
    EXPECT_EQ(DirectoryProbe::ShareCount(copies[0]), 5);
    EXPECT_TRUE(ResourceHandleEqual(copies[0], copies[4]));
    while (copies.size() > 1) {
        copies.pop_back();
        // While the count falls from 5 to 1 no notice may go out, or the registry would drop a
        // hold that is still in use.
        EXPECT_EQ(Drain(manager).size(), 0u);
    }
    copies.pop_back();
    const auto notices = Drain(manager);
    ASSERT_EQ(notices.size(), 1u);
    const auto* release = dynamic_cast<const RMReleaseHolderMessage*>(notices[0].Get());
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->slot, 0);
    EXPECT_EQ(release->sequence, 0u);
    EXPECT_EQ(release->holder, HostAddress{});
    // Letting go of the last copy only posts the notice. OnReleased runs when the manager applies
    // it below.
    EXPECT_EQ(released, 0);
    ResourceManagerDispatch(registry, *release);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(registry.slots[0].resource);
}

TEST_F(RegistryTest, HandlesSentToAHostMakeItAHolderUntilItReleasesOrIsLost) {
    Route(kRemoteHost);
    ResourceHandle a = Register();
    ResourceHandle b = Register();
    ResourceHandle c = Register();
    CountedPtr<HandlesNote> note = CountedNew<HandlesNote>();
    // The notes keep copies of their own, so handle a is shared by the variable and by both
    // messages.
    note->handles[0] = a;
    note->handles[1] = b;
    note->handles[2] = c;
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, note, 1000), 0);
    CountedPtr<HandlesNote> second = CountedNew<HandlesNote>();
    second->handles[0] = a;
    EXPECT_EQ(MessagePost({kRemoteHost, {3, 9}}, second, 1000), 0);
    // One added hold for each handle written: three from the first message and one from the
    // second.
    EXPECT_EQ(Serve(), 4u);
    EXPECT_EQ(Holds(0, kRemoteHost), 2) << "one handle in two messages";
    EXPECT_EQ(Holds(1, kRemoteHost), 1);
    EXPECT_EQ(Holds(2, kRemoteHost), 1);

    const Bytes wire = Sent()[0].second;
    // The header takes 8 bytes: task 4, module 2 and id 2. Each handle takes 16: slot 2, sequence
    // 4 and registry address 10. The second handle therefore lies at 8 + 16 = 24.
    ASSERT_EQ(wire.size(), 8u + 3 * 16);
    // Slot 1, sequence 1 and this host's real address. The mailbox's slot and generation vary from
    // run to run, so the loop below appends them, low byte first.
    Bytes second_handle = Hex("0100 01000000 0201 0d0c0b0a");
    for (const uint16_t v : {manager.address.slot, manager.address.generation}) {
        second_handle.push_back(static_cast<uint8_t>(v));
        second_handle.push_back(static_cast<uint8_t>(v >> 8));
    }
    EXPECT_EQ(Bytes(wire.begin() + 24, wire.begin() + 40), second_handle);

    // This host lets go of its own copies; the peer still holds.
    a = ResourceHandle();
    b = ResourceHandle();
    c = ResourceHandle();
    // The variables alone are not the last copies. Once the notes go as well, each of the three
    // handles posts its one release.
    note = nullptr;
    second = nullptr;
    EXPECT_EQ(Serve(), 3u);
    EXPECT_TRUE(registry.slots[0].resource && registry.slots[1].resource && registry.slots[2].resource);

    // The peer releases one copy of slot 0 and all of slot 1; then it is lost.
    Inbound(1, 0, 0, kRemoteHost);
    Inbound(1, 1, 1, kRemoteHost);
    EXPECT_EQ(Serve(), 2u);
    EXPECT_EQ(Holds(0, kRemoteHost), 1);
    EXPECT_FALSE(registry.slots[1].resource);
    // Slot 0 falls from 2 holds to 1 and stays; slot 1 falls from 1 to 0 and is the one resource
    // released so far.
    EXPECT_EQ(released, 1);

    CountedPtr<HostRemoved> lost = CountedNew<HostRemoved>();
    lost->host = kRemoteHost;
    // A lost host sends no releases, so its holds are dropped in all slots at once. Slots 0 and 2
    // had no other holder, which brings the count from 1 to 3.
    ResourceManagerDispatch(registry, *lost);
    EXPECT_FALSE(registry.slots[0].resource);
    EXPECT_FALSE(registry.slots[2].resource);
    EXPECT_EQ(released, 3);
    EXPECT_EQ(destroyed, 3);
}

TEST_F(RegistryTest, APeerReleasesOnlyItsOwnHoldsAndCannotDropAnotherHost) {
    ResourceHandle mine = Register();
    // The peer names this host (its real address reads back as 0/0) as holder.
    Inbound(1, 0, 0, kOwnHost);
    // The notice does reach the mailbox; it is the dispatch that ignores it, since the holder it
    // names is not its sender.
    EXPECT_EQ(Serve(), 1u);
    EXPECT_EQ(Holds(0, {}), 1);

    CountedPtr<HostRemoved> spoofed = CountedNew<HostRemoved>();
    spoofed->host = {};
    // With a peer as its origin the notice is ignored. If it were obeyed, this host's hold would
    // go and slot 0 would be freed under a live handle.
    spoofed->origin = kRemoteHost;
    ResourceManagerDispatch(registry, *spoofed);
    EXPECT_EQ(Holds(0, {}), 1);
    EXPECT_TRUE(registry.slots[0].resource);

    // A handle it sends on names the receiver, which must be a routed host: a
    // hold of any other host would never be dropped.
    Inbound(0, 0, 0, kThirdHost);
    EXPECT_EQ(Serve(), 1u);
    EXPECT_EQ(Holds(0, kThirdHost), 0);
    // The same notice is sent again after this, so the route is all that differs between the
    // refused hold and the accepted one.
    Route(kThirdHost);
    Inbound(0, 0, 0, kThirdHost);
    EXPECT_EQ(Serve(), 1u);
    EXPECT_EQ(Holds(0, kThirdHost), 1);
    // Slot 0 was registered with sequence 0, so 7 belongs to no registration in it.
    Inbound(0, 0, 7, kThirdHost);
    EXPECT_EQ(Serve(), 1u);
    EXPECT_EQ(Holds(0, kThirdHost), 1) << "a stale sequence changes nothing";
}

TEST_F(RegistryTest, AHoldCountStopsAtItsLimitInsteadOfWrapping) {
    ResourceHandle mine = Register();
    // Calls the registry directly, without notices. The five calls above the limit leave the count
    // where it is.
    for (uint32_t i = 0; i < kMaxHolds + 5u; ++i) {
        registry.RMAddHolder(0, 0, kThirdHost);
    }
    EXPECT_EQ(Holds(0, kThirdHost), kMaxHolds);
    // The surplus is not remembered: one release after kMaxHolds + 5 additions gives kMaxHolds -
    // 1.
    registry.RMReleaseHolder(0, 0, kThirdHost);
    EXPECT_EQ(Holds(0, kThirdHost), kMaxHolds - 1);
    registry.RMDropHost(kThirdHost);
    EXPECT_EQ(Holds(0, kThirdHost), 0);
    // Dropping the host removes its record whatever the count, and this host's own hold keeps the
    // resource.
    EXPECT_TRUE(registry.slots[0].resource);
}

TEST_F(RegistryTest, HandleValuesEqualityAndTheEmptyHandleOnTheWire) {
    // Made from plain values without a registration, so these handles can name a registry on
    // another host.
    const ResourceHandle a = ResourceHandle::ResourceHandleMake({kRemoteHost, {3, 3}}, 4, 9);
    const ResourceHandle copy = a;
    const ResourceHandle other_sequence = ResourceHandle::ResourceHandleMake({kRemoteHost, {3, 3}}, 4, 10);
    // Same mailbox, slot and sequence but on this host, so only the host part of the registry
    // address differs.
    const ResourceHandle other_registry = ResourceHandle::ResourceHandleMake({{}, {3, 3}}, 4, 9);
    EXPECT_TRUE(ResourceHandleEqual(a, copy));
    EXPECT_TRUE(ResourceHandleNotEqual(a, other_sequence));
    EXPECT_TRUE(ResourceHandleNotEqual(a, other_registry));
    // An empty handle names no resource, so it equals nothing, not even another empty one.
    EXPECT_FALSE(ResourceHandleEqual(ResourceHandle(), ResourceHandle())) << "two empty handles";

    ResourceHandle read = copy;
    // Slot ffff alone makes the handle empty, although a sequence and a full registry address
    // follow it.
    ChunkedStream empty(Hex("ffff 09000000 0403443322110300 0300"), 5);
    ReadResourceHandle(empty, read);
    EXPECT_TRUE(read.IsEmpty());
    EXPECT_EQ(DirectoryProbe::ShareCount(read), 0);
    EXPECT_EQ(DirectoryProbe::ShareCount(a), 2) << "the handle read over gave up its copy";
    read = ResourceHandle();

    // Ends inside the registry address, after 10 of the 16 bytes. A partly read handle must come
    // out empty and not half filled.
    ChunkedStream cut(Hex("0400 09000000 04034433"), 5);
    ReadResourceHandle(cut, read);
    EXPECT_TRUE(read.IsEmpty());

    ChunkedStream full(Hex("0400 09000000 0403443322110300 0300"), 5);
    ReadResourceHandle(full, read);
    // Equality looks at registry, slot and sequence and not at the shared count, so a handle read
    // from the wire equals a without sharing its hold.
    EXPECT_TRUE(ResourceHandleEqual(read, a));
    EXPECT_EQ(DirectoryProbe::ShareCount(read), 1) << "a handle read is a hold of its own";
    // The handles let go so far name a registry on another host, so this host's manager hears
    // nothing of them.
    EXPECT_EQ(Drain(manager).size(), 0u);
}

}  // namespace
}  // namespace qp::testing
