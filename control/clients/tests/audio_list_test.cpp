// Audio lists: their operations, their stream form as bytes, what a reader
// makes of a peer's list that never ends properly, and that a list frees its
// items although neighbours hold each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/clients/audio_list.h"
#include "control/clients/tests/unit_samples.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/directory/tests/loopback_link.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp::testing {
namespace {

// An item as "type:v1,v2"; a list as its items from the head, blank-separated.
std::string Describe(const AudioItem& item) {
    std::string text = std::to_string(item.Type) + ":";
    for (int i = 0; i < AudioItemValueCount(item.Type); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(item.Values[static_cast<size_t>(i)]);
    }
    return text;
}
std::string Forward(const AudioList& list) {
    std::string text;
    for (const AudioItem* item = list.Next(nullptr); item != nullptr; item = list.Next(item)) {
        text += (text.empty() ? "" : " ") + Describe(*item);
    }
    return text;
}
std::string Backward(const AudioList& list) {
    std::string text;
    for (const AudioItem* item = list.Previous(nullptr); item != nullptr; item = list.Previous(item)) {
        text += (text.empty() ? "" : " ") + Describe(*item);
    }
    return text;
}

Bytes Written(const CountedPtr<AudioList>& list) {
    GrowingStream s;
    WriteAudioList(s, list);
    return s.Written();
}

// The list read from bytes in small chunks, and whether the stream failed and
// how many bytes were left.
struct ReadResult {
    CountedPtr<AudioList> list;
    bool failed = false;
    int64_t left = 0;
};
ReadResult Read(const Bytes& bytes) {
    ChunkedStream s(bytes, 3);
    ReadResult result;
    ReadAudioList(s, result.list);
    result.failed = s.Failed();
    result.left = s.ReadableBytes();
    return result;
}

class AudioListTest : public ::testing::Test {
protected:
    // Every test leaves the heap as it found it: no item outlives its list.
    ~AudioListTest() override { EXPECT_EQ(HeapUsage(), heap_); }

private:
    int32_t heap_ = HeapUsage();
};

TEST_F(AudioListTest, EachItemTypeWritesItsTypeWordItsValuesAndTheListEndsWithFive) {
    struct Case {
        const char* name;
        CountedPtr<AudioList> list;
        const char* bytes;
        const char* items;
    };
    const Case cases[] = {
        {"empty", CountedNew<AudioList>(), "0500", ""},
        {"null", nullptr, "0500", ""},
        {"type 1", ListOf({NewAudioItem(1)}), "0100 0500", "1:"},
        {"type 0", ListOf({NewAudioItem(0, {0x0102, 0xFFFF})}), "0000 0201 ffff 0500", "0:258,65535"},
        {"type 2", ListOf({NewAudioItem(2, {7})}), "0200 0700 0500", "2:7"},
        {"type 3", ListOf({NewAudioItem(3, {1, 2, 3, 4, 5})}), "0300 0100 0200 0300 0400 0500 0500", "3:1,2,3,4,5"},
        {"type 4", ListOf({NewAudioItem(4, {9, 8, 7})}), "0400 0900 0800 0700 0500", "4:9,8,7"},
        {"in order", ListOf({NewAudioItem(2, {1}), NewAudioItem(1), NewAudioItem(4, {2, 3, 4})}),
         "0200 0100 0100 0400 0200 0300 0400 0500", "2:1 1: 4:2,3,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.list), Hex(c.bytes));
        const ReadResult back = Read(Hex(c.bytes));
        ASSERT_TRUE(back.list);
        EXPECT_FALSE(back.failed);
        EXPECT_EQ(back.left, 0);
        EXPECT_EQ(Forward(*back.list), c.items);
    }
}

TEST_F(AudioListTest, AnItemTakesOnlyTheValuesOfItsType) {
    CountedPtr<AudioItem> two = NewAudioItem(2, {5, 6, 7});
    ASSERT_TRUE(two);
    EXPECT_EQ(Describe(*two), "2:5");
    EXPECT_EQ(two->Values[1], 0);
    EXPECT_FALSE(NewAudioItem(5));
    EXPECT_FALSE(NewAudioItem(-1));
    EXPECT_EQ(Describe(*NewAudioItem(0, {1})), "0:1,0") << "missing values are 0";
}

// A peer's list must end with its marker: a list cut short or holding a type
// that is no item fails, and the reader stops where it found the fault.
TEST_F(AudioListTest, AListThatDoesNotEndWithItsMarkerFailsTheStream) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* items_read;
        int64_t left;
    };
    const Case cases[] = {
        {"no bytes", "", "", 0},
        {"half a type word", "01", "", 1},
        {"no end marker", "0100 0100", "1: 1:", 0},
        {"cut inside the values", "0300 0100 0200", "", 0},
        {"cut after an item", "0200 0700", "2:7", 0},
        {"type 6", "0100 0600 0500", "1:", 2},
        {"type 65535", "ffff 0000 0500", "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult back = Read(Hex(c.bytes));
        EXPECT_TRUE(back.failed);
        ASSERT_TRUE(back.list) << "the items read so far";
        EXPECT_EQ(Forward(*back.list), c.items_read);
        EXPECT_EQ(back.left, c.left);
    }
}

TEST_F(AudioListTest, AListOfMoreItemsThanItsCountHoldsFails) {
    Bytes bytes;
    for (int i = 0; i < 65535; ++i) {
        bytes.insert(bytes.end(), {0x01, 0x00});
    }
    bytes.insert(bytes.end(), {0x05, 0x00});
    ReadResult full = Read(bytes);
    EXPECT_FALSE(full.failed);
    EXPECT_EQ(full.list->Count(), 65535);
    full.list = nullptr;

    bytes.insert(bytes.end() - 2, {0x01, 0x00});
    const ReadResult over = Read(bytes);
    EXPECT_TRUE(over.failed);
    EXPECT_EQ(over.list->Count(), 65535);
}

TEST_F(AudioListTest, ReadingReplacesTheListTheReferenceHeld) {
    CountedPtr<AudioList> old = ListOf({NewAudioItem(1)});
    CountedPtr<AudioList> out = old;
    ChunkedStream s(Hex("0200 0300 0500"), 4);
    ReadAudioList(s, out);
    EXPECT_NE(out.Get(), old.Get());
    EXPECT_EQ(Forward(*out), "2:3");
    EXPECT_EQ(Forward(*old), "1:") << "the caller's list is left alone";
}

TEST_F(AudioListTest, InsertRemoveAndWalkKeepBothDirectionsInStep) {
    CountedPtr<AudioList> list = CountedNew<AudioList>();
    CountedPtr<AudioItem> a = NewAudioItem(2, {1});
    CountedPtr<AudioItem> b = NewAudioItem(2, {2});
    CountedPtr<AudioItem> c = NewAudioItem(2, {3});
    CountedPtr<AudioItem> d = NewAudioItem(2, {4});
    list->InsertBefore(b.Get(), nullptr);  // into an empty list
    list->InsertBefore(d.Get(), nullptr);  // without a place: at the tail
    list->InsertBefore(a.Get(), b.Get());  // before the head
    list->InsertBefore(c.Get(), d.Get());  // in the middle
    EXPECT_EQ(Forward(*list), "2:1 2:2 2:3 2:4");
    EXPECT_EQ(Backward(*list), "2:4 2:3 2:2 2:1");
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Next(b.Get()), c.Get());
    EXPECT_EQ(list->Previous(b.Get()), a.Get());

    list->Remove(c.Get());  // from the middle
    EXPECT_EQ(Forward(*list), "2:1 2:2 2:4");
    EXPECT_EQ(Backward(*list), "2:4 2:2 2:1");
    EXPECT_FALSE(c->next || c->previous);
    list->Remove(d.Get());  // the tail
    EXPECT_EQ(Backward(*list), "2:2 2:1");
    EXPECT_EQ(list->Count(), 2);

    CountedPtr<AudioItem> first;
    list->RemoveFirst(first);
    EXPECT_EQ(first.Get(), a.Get());
    EXPECT_FALSE(first->next);
    EXPECT_EQ(Forward(*list), "2:2");
    EXPECT_FALSE(b->previous);
    list->RemoveFirst(first);
    EXPECT_EQ(first.Get(), b.Get());
    EXPECT_EQ(list->Next(nullptr), nullptr);
    EXPECT_EQ(list->Previous(nullptr), nullptr);
    list->RemoveFirst(first);
    EXPECT_FALSE(first) << "an empty list gives nothing";
    EXPECT_EQ(list->Count(), 0);

    list->Append(c.Get());
    list->Remove(c.Get());  // the only item
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Next(nullptr), nullptr);
}

// Every item of a list is held by both its neighbours; letting the list go
// frees them all, and an item someone else still holds lives on alone.
TEST_F(AudioListTest, LettingAListGoFreesEveryItem) {
    const int32_t before = HeapUsage();
    CountedPtr<AudioList> list =
        ListOf({NewAudioItem(0, {1, 2}), NewAudioItem(1), NewAudioItem(3, {1, 2, 3, 4, 5}), NewAudioItem(4)});
    EXPECT_GT(HeapUsage(), before);
    list = nullptr;
    EXPECT_EQ(HeapUsage(), before);

    CountedPtr<AudioItem> kept = NewAudioItem(2, {9});
    list = ListOf({NewAudioItem(1), kept, NewAudioItem(1)});
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(kept->next);
    list = nullptr;
    EXPECT_EQ(Describe(*kept), "2:9");
}

}  // namespace
}  // namespace qp::testing
