// The registration store's file: entries kept, bad lines skipped, saved and read
// back, and found where the user's configuration folder is.
#include "platform/automation/registration_store.h"

#include <gtest/gtest.h>
#include <fstream>

#include "platform/automation/tests/registration_store_probe.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(RegistrationStore, ParsingSkipsLinesThatAreNotEntries) {
    const auto entries = ParseRegistrations(
        "ProgID:A.B.1\t{1}\r\n"
        "no tab here\n"
        "\tempty key\n"
        "empty value\t\n"
        "two\ttabs\there\n"
        "ProgID:A.B.1\t{2}\n"
        "last\tno newline");
    // Three of the seven lines are valid, but two of them share a key, so two entries remain.
    ASSERT_EQ(entries.size(), 2u);
    // The later line for the key replaced {1}. The first line's carriage return was no obstacle,
    // as the parser drops it before the split.
    EXPECT_EQ(entries.at("ProgID:A.B.1"), "{2}");
    EXPECT_EQ(entries.at("last"), "no newline");
}

TEST(RegistrationStore, SetRefusesWhatTheFileCannotHold) {
    // Set and Remove work on memory alone, so the path need not exist.
    RegistrationStore store("/nonexistent/never-written");
    EXPECT_TRUE(store.Set("key", "value"));
    EXPECT_FALSE(store.Set("", "value"));
    EXPECT_FALSE(store.Set("key", ""));
    EXPECT_FALSE(store.Set("k\ty", "v"));
    EXPECT_FALSE(store.Set("k", "v\nw"));
    // One byte over the longest key allowed.
    EXPECT_FALSE(store.Set(std::string(RegistrationStore::kMaxKey + 1, 'k'), "v"));
    EXPECT_TRUE(store.Remove("key"));
    EXPECT_FALSE(store.Remove("key"));
}

TEST(RegistrationStore, SavesAndLoadsUnderTheConfigurationFolder) {
    testsupport::TempDir dir;
    // The variable must be set before a store is constructed, because the default constructor
    // works out its path at that moment.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
    EXPECT_EQ(RegistrationStore::DefaultPath(), dir.File("qp-automation/registrations"));
    {
        RegistrationStore store;
        ASSERT_TRUE(store.Load());  // no file yet: empty
        EXPECT_TRUE(RegistrationStoreProbe::Entries(store).empty());
        ASSERT_TRUE(store.Set("ProgID:X.Y.1", "{guid}"));
        ASSERT_TRUE(store.Set("CLSID:{guid}:InprocServer32", "/lib/x.so"));
        // Nothing has made the qp-automation folder yet; Save creates it.
        ASSERT_TRUE(store.Save());
    }
    std::ifstream in(dir.File("qp-automation/registrations"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Entries are written in the map's key order, not the order of the Set calls, so CLSID comes
    // before ProgID.
    EXPECT_EQ(text, "CLSID:{guid}:InprocServer32\t/lib/x.so\nProgID:X.Y.1\t{guid}\n");
    // A second store starts empty, so what it returns can only have come from the file.
    RegistrationStore again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Get("ProgID:X.Y.1").value_or(""), "{guid}");
    EXPECT_FALSE(again.Get("ProgID:other").has_value());
}

}  // namespace
}  // namespace platform
