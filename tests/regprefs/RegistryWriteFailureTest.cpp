// Writes the registry refuses: put stays quiet, but the next flush or sync of the node (and an
// import) tells the caller that nothing was stored; texts the registry would cut short are
// refused at once.
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "exception/KrelAccessException.h"
#include "exception/KrelBackingStoreException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "platform/registry/WinRegForTesting.h"
#include "prefs/Preferences.h"
#include "regprefs/RegistryPrefsTestSupport.h"

namespace {

using krel_std::KrelBackingStoreException;
using krel_std::Preferences;

// Each test starts from a system node whose "kept" entry holds "before" and has been flushed, so
// any refused change comes after a value that is already stored.
class RegistryWriteFailureTest : public krel_test::RegistryPreferencesTest {
protected:
    void SetUp() override {
        RegistryPreferencesTest::SetUp();
        node = systemNode();
        node->put(L"kept", L"before");
        // Without this flush "before" would still be pending when writes are refused, and the
        // later checks against the old value would have nothing stored to compare with.
        node->flush();
    }

    void refuseWrites() {
        krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, true);
    }

    // Whether the action throws a backing store exception whose cause is the registry's
    // refusal.
    template <class Action> static bool failsWithAccessCause(Action action) {
        try {
            action();
        } catch (const KrelBackingStoreException& exception) {
            // The unique_ptr deletes the cause returned by getNestedException when the check ends.
            const std::unique_ptr<krel_std::KrelException> cause(exception.getNestedException());
            // A missing cause gives a null pointer here, so it counts as false just like a cause
            // of another type.
            return dynamic_cast<krel_std::KrelAccessException*>(cause.get()) != nullptr;
        }
        // Reached only when the action threw nothing; an exception of any other type leaves this
        // helper and fails the test as an error.
        return false;
    }

    boost::shared_ptr<Preferences> node;
};

TEST_F(RegistryWriteFailureTest, FlushAfterARefusedPutThrowsWithTheRegistrysCause) {
    refuseWrites();
    node->put(L"kept", L"after");
    EXPECT_TRUE(failsWithAccessCause([&] { node->flush(); }));
}

TEST_F(RegistryWriteFailureTest, SyncAfterARefusedPutIntThrows) {
    refuseWrites();
    node->putInt(L"number", 3);
    EXPECT_TRUE(failsWithAccessCause([&] { node->sync(); }));
}

TEST_F(RegistryWriteFailureTest, FlushAfterARefusedRemovalThrows) {
    refuseWrites();
    node->remove(L"kept");
    EXPECT_TRUE(failsWithAccessCause([&] { node->flush(); }));
}

TEST_F(RegistryWriteFailureTest, ARefusedWriteIsToldOnce) {
    refuseWrites();
    node->put(L"kept", L"after");
    EXPECT_THROW(node->flush(), KrelBackingStoreException);
    // The second flush finds nothing pending, so the refused change is dropped and not tried
    // again.
    EXPECT_NO_THROW(node->flush());
}

TEST_F(RegistryWriteFailureTest, RemovingAValueThatIsNotThereIsNoFailure) {
    node->remove(L"never");
    EXPECT_NO_THROW(node->flush());
}

TEST_F(RegistryWriteFailureTest, ImportIntoAHiveThatRefusesWritesThrows) {
    // The export happens before writes are refused, so the import can fail only on writing and not
    // on the file it reads.
    node->exportNode(path("node.xml"));
    refuseWrites();
    EXPECT_THROW(Preferences::importPreferences(path("node.xml")), KrelBackingStoreException);
}

TEST_F(RegistryWriteFailureTest, KeyHoldingNulIsRefusedAndNothingStored) {
    // The length of 3 keeps the NUL inside the key; a plain literal would end after "a".
    const std::wstring key(L"a\0b", 3);
    EXPECT_THROW(node->put(key, L"v"), krel_std::KrelIllegalArgumentException);
    // "a" is what would be left if the key were cut at its NUL.
    EXPECT_EQ(node->get(L"a", L"def"), L"def");
}

TEST_F(RegistryWriteFailureTest, ValueHoldingNulIsRefusedAndTheOldValueKept) {
    EXPECT_THROW(node->put(L"kept", std::wstring(L"x\0y", 3)),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_EQ(node->get(L"kept", L"def"), L"before");
}

} // namespace
