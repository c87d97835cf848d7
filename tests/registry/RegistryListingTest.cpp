// Listings of a key's values and subkeys by index: every index names the entry at that place
// in the key's order as the hive holds it at the call, whatever the handle listed before, and
// whatever this or another process wrote between the calls.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include "RegistryTestSupport.h"
#include "support/Eventually.h"

namespace {

const std::wstring PATH = L"Software\\Listed";

// Fixture whose every test starts with the key at PATH made and held in key. The helpers take the
// listed handle as an argument, so they serve the predefined root and handles opened separately as
// well as key.
class RegistryListingTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        key = createKey(PATH);
    }

    // Values "<prefix>0" to "<prefix><count - 1>", each holding its own name.
    void addValues(const std::wstring& prefix, int count) {
        // Values are written in ascending i. Values list in creation order, as the first test
        // checks, so index i later names "<prefix>i".
        for (int i = 0; i < count; ++i) {
            const std::wstring name = prefix + std::to_wstring(i);
            ASSERT_EQ(setString(key, name, name), ERROR_SUCCESS);
        }
    }

    // The value's name at the index ("" when the call fails), with its status.
    static std::wstring valueAt(HKEY listed, DWORD index, LSTATUS* status = nullptr) {
        // Holds 64 characters. length goes in as that capacity and comes back as the name's length
        // without its terminator, hence std::wstring(name, length).
        wchar_t name[64];
        DWORD length = 64;
        const LSTATUS code =
            RegEnumValueW(listed, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != nullptr) {
            *status = code;
        }
        // A failure and an empty name both give "". Callers that must tell the end of the listing
        // from a name pass status.
        return code == ERROR_SUCCESS ? std::wstring(name, length) : std::wstring();
    }

    // The value's data as text, read by enumeration at the index.
    static std::wstring dataAt(HKEY listed, DWORD index) {
        wchar_t name[64];
        DWORD length = 64;
        // data is 256 bytes. size counts bytes, not characters, and comes back as the bytes
        // written; the resize trims data so textOf sees only those.
        std::vector<BYTE> data(256);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegEnumValueW(listed, index, name, &length, nullptr, nullptr, data.data(), &size) !=
            ERROR_SUCCESS) {
            return std::wstring();
        }
        data.resize(size);
        return textOf(data);
    }

    // Like valueAt, but for subkeys and with no status: any failure, including an index past the
    // last subkey, gives "". The subkey tests compare with L"" to mean the end.
    static std::wstring subkeyAt(HKEY listed, DWORD index) {
        wchar_t name[64];
        DWORD length = 64;
        return RegEnumKeyExW(listed, index, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS
                   ? std::wstring(name, length)
                   : std::wstring();
    }

    // The value names from the index on, to the end of the listing.
    static std::vector<std::wstring> valuesFrom(HKEY listed, DWORD index) {
        std::vector<std::wstring> names;
        // The loop ends only at the first failing index. That failure is expected to be
        // ERROR_NO_MORE_ITEMS; any other status is reported, and the names read so far are still
        // returned.
        for (LSTATUS status = ERROR_SUCCESS;; ++index) {
            const std::wstring name = valueAt(listed, index, &status);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.push_back(name);
        }
    }

    // Half-open range: numbered(L"v", 4, 6) gives {L"v4", L"v5"}, and from == to gives an empty
    // list.
    static std::vector<std::wstring> numbered(const std::wstring& prefix, int from, int to) {
        std::vector<std::wstring> names;
        for (int i = from; i < to; ++i) {
            names.push_back(prefix + std::to_wstring(i));
        }
        return names;
    }

    // first is taken by value so it can be appended to and returned without touching the caller's
    // vector.
    static std::vector<std::wstring> joined(std::vector<std::wstring> first,
                                            const std::vector<std::wstring>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // Another process writes or deletes through krel-admin; it has ended when this returns.
    static void otherProcessWrites(const std::wstring& path, const std::string& value) {
        // The tool gets the path as "HKCU\\" plus its UTF-8 form and writes value as REG_SZ data
        // "from another process". A path naming a subkey that does not exist yet ends up with that
        // subkey made, as the subkey test after this one expects.
        ASSERT_EQ(runTool({"write", "HKCU\\" + krel_platform::wideToUtf8(path), value, "REG_SZ",
                           "from another process"}),
                  0);
    }

    // Always deletes from PATH, the listed key, never from a subkey.
    static void otherProcessDeletes(const std::string& value) {
        ASSERT_EQ(runTool({"delete-value", "HKCU\\" + krel_platform::wideToUtf8(PATH), value}), 0);
    }

    HKEY key = nullptr;
};

TEST_F(RegistryListingTest, ValuesListInCreationOrderWhateverTheirNames) {
    for (const wchar_t* name : {L"m", L"Z", L"a", L"\u00e9", L"B", L"0"}) {
        ASSERT_EQ(setString(key, name, L"x"), ERROR_SUCCESS);
    }
    // "A" matches the existing "a" regardless of case, so this overwrites "a" in place rather than
    // adding a seventh value. The expected list has no "A" and keeps "a" third.
    ASSERT_EQ(setString(key, L"A", L"overwritten in place"), ERROR_SUCCESS);

    EXPECT_EQ(valueNames(key),
              (std::vector<std::wstring>{L"m", L"Z", L"a", L"\u00e9", L"B", L"0"}));
}

// Forty values give a listing long enough that a second full pass over the same handle could stray
// from the first.
TEST_F(RegistryListingTest, ListingTheSameHandleAgainGivesTheSameOrder) {
    addValues(L"v", 40);

    const std::vector<std::wstring> first = valueNames(key);
    EXPECT_EQ(first, numbered(L"v", 0, 40));
    EXPECT_EQ(valueNames(key), first);
}

TEST_F(RegistryListingTest, DecreasingAndSkippingIndicesNameTheSameValuesAsIncreasingOnes) {
    addValues(L"v", 20);

    // index-- > 0 tests before it decrements, so starting at the count 20 the body sees 19 down to
    // 0.
    for (DWORD index = 20; index-- > 0;) {
        EXPECT_EQ(valueAt(key, index), L"v" + std::to_wstring(index));
    }
    // Steps by three: indices 0, 3, 6, ..., 18.
    for (DWORD index = 0; index < 20; index += 3) {
        EXPECT_EQ(valueAt(key, index), L"v" + std::to_wstring(index));
    }
}

TEST_F(RegistryListingTest, SameIndexTwiceAnswersTheSameValueWithItsData) {
    addValues(L"v", 5);

    ASSERT_EQ(valueAt(key, 2), L"v2");
    EXPECT_EQ(valueAt(key, 2), L"v2");
    EXPECT_EQ(dataAt(key, 2), L"v2");
    EXPECT_EQ(valueAt(key, 3), L"v3");
}

TEST_F(RegistryListingTest, IndicesPastTheLastValueAnswerNoMoreItemsAfterAFullListing) {
    addValues(L"v", 3);
    ASSERT_EQ(valueNames(key).size(), 3u);

    LSTATUS status = ERROR_SUCCESS;
    // Indices at the count (3), past it, repeated, and at the largest DWORD all end the listing.
    // Reading index 2 afterwards shows that these calls leave the handle able to list again.
    for (DWORD index : {3u, 4u, 3u, 100u, 0xFFFFFFFFu}) {
        valueAt(key, index, &status);
        EXPECT_EQ(status, ERROR_NO_MORE_ITEMS) << index;
    }
    EXPECT_EQ(valueAt(key, 2), L"v2");
}

TEST_F(RegistryListingTest, DeletingTheFirstValueUntilNoneIsLeftEmptiesTheKey) {
    addValues(L"v", 6);

    std::vector<std::wstring> deleted;
    LSTATUS status = ERROR_SUCCESS;
    // Always reads index 0. Each deletion moves the rest down one, so the names come out v0 to v5
    // in turn, and the loop stops when index 0 answers ERROR_NO_MORE_ITEMS.
    for (std::wstring name = valueAt(key, 0, &status); status == ERROR_SUCCESS;
         name = valueAt(key, 0, &status)) {
        ASSERT_EQ(RegDeleteValueW(key, name.c_str()), ERROR_SUCCESS);
        deleted.push_back(name);
    }

    EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(deleted, numbered(L"v", 0, 6));
}

TEST_F(RegistryListingTest, ValueDeletedThroughAnotherHandleBehindTheListingMovesTheLaterOnesDown) {
    addValues(L"v", 6);
    HKEY other = nullptr;
    ASSERT_EQ(openKey(PATH, other), ERROR_SUCCESS);
    ASSERT_EQ(valueAt(key, 0), L"v0");
    ASSERT_EQ(valueAt(key, 1), L"v1");
    ASSERT_EQ(valueAt(key, 2), L"v2");

    // v0 sat behind the listing's place. Removing it moves v4 to index 3, so the listing goes on
    // from index 3 with v4 and v5, and v3 is never seen.
    ASSERT_EQ(RegDeleteValueW(other, L"v0"), ERROR_SUCCESS);

    EXPECT_EQ(valuesFrom(key, 3), numbered(L"v", 4, 6));
}

TEST_F(RegistryListingTest, ValuesAddedByAnotherProcessMidListingFollowTheOthersOnce) {
    addValues(L"v", 10);
    // The five calls in the braces each read a name before the other process writes; the head is
    // v0 to v4.
    const std::vector<std::wstring> head = {valueAt(key, 0), valueAt(key, 1), valueAt(key, 2),
                                            valueAt(key, 3), valueAt(key, 4)};

    otherProcessWrites(PATH, "w0");
    otherProcessWrites(PATH, "w1");

    // The other process's values land after v9. Index 5 onward gives v5 to v9 and then w0 and w1,
    // each once.
    EXPECT_EQ(joined(head, valuesFrom(key, 5)), joined(numbered(L"v", 0, 10), {L"w0", L"w1"}));
}

TEST_F(RegistryListingTest, ValueDeletedByAnotherProcessAheadOfTheListingIsLeftOut) {
    addValues(L"v", 10);
    for (DWORD index = 0; index < 5; ++index) {
        ASSERT_EQ(valueAt(key, index), L"v" + std::to_wstring(index));
    }

    // v7 lies at index 7, ahead of the next index 5, so the rest lists as v5, v6, v8, v9.
    otherProcessDeletes("v7");

    EXPECT_EQ(valuesFrom(key, 5), (std::vector<std::wstring>{L"v5", L"v6", L"v8", L"v9"}));
}

TEST_F(RegistryListingTest, ValueDeletedByAnotherProcessBehindTheListingMovesTheLaterOnesDown) {
    addValues(L"v", 10);
    for (DWORD index = 0; index < 5; ++index) {
        ASSERT_EQ(valueAt(key, index), L"v" + std::to_wstring(index));
    }

    // v1 lies behind index 5. Every later value moves down one: v5 is now at index 4 and index 5
    // names v6.
    otherProcessDeletes("v1");

    EXPECT_EQ(valueAt(key, 4), L"v5");
    EXPECT_EQ(valuesFrom(key, 5), numbered(L"v", 6, 10));
}

TEST_F(RegistryListingTest, ValueOverwrittenByAnotherProcessKeepsItsPlaceWithItsNewData) {
    addValues(L"v", 5);
    ASSERT_EQ(valueAt(key, 0), L"v0");
    ASSERT_EQ(valueAt(key, 1), L"v1");

    // Overwrites v2's data by name. The value stays at index 2, and the rest of the listing is
    // unchanged.
    otherProcessWrites(PATH, "v2");

    EXPECT_EQ(valueAt(key, 2), L"v2");
    EXPECT_EQ(dataAt(key, 2), L"from another process");
    EXPECT_EQ(valuesFrom(key, 3), numbered(L"v", 3, 5));
}

TEST_F(RegistryListingTest, ValuesOfThePredefinedRootListLikeThoseOfAnOpenedKey) {
    for (const wchar_t* name : {L"b", L"a", L"c"}) {
        ASSERT_EQ(setString(HKEY_CURRENT_USER, name, L"x"), ERROR_SUCCESS);
    }
    // The root is listed directly: b, a, c at 0, 1, 2. Deleting b moves a to 0 and c to 1, so the
    // listing from 1 gives only c.
    ASSERT_EQ(valueAt(HKEY_CURRENT_USER, 0), L"b");
    ASSERT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, L"b"), ERROR_SUCCESS);

    EXPECT_EQ(valuesFrom(HKEY_CURRENT_USER, 1), std::vector<std::wstring>{L"c"});
}

// Unlike values, subkeys come sorted by name with case ignored: "Bravo" falls between "alpha" and
// "Charlie". Repeated and unordered indices, and a second full listing, give the same order.
TEST_F(RegistryListingTest, SubkeysListInFoldedNameOrderByAnyIndices) {
    for (const wchar_t* name : {L"delta", L"Bravo", L"alpha", L"Charlie", L"echo"}) {
        createKey(PATH + L"\\" + name);
    }
    const std::vector<std::wstring> ordered = {L"alpha", L"Bravo", L"Charlie", L"delta", L"echo"};

    EXPECT_EQ(subkeyNames(key), ordered);
    EXPECT_EQ(subkeyAt(key, 3), L"delta");
    EXPECT_EQ(subkeyAt(key, 3), L"delta");
    EXPECT_EQ(subkeyAt(key, 1), L"Bravo");
    EXPECT_EQ(subkeyAt(key, 4), L"echo");
    EXPECT_EQ(subkeyNames(key), ordered);
}

TEST_F(RegistryListingTest, SubkeyMadeInThisProcessBehindTheListingMovesTheLaterOnesUp) {
    for (const wchar_t* name : {L"k0", L"k1", L"k2", L"k3"}) {
        createKey(PATH + L"\\" + name);
    }
    ASSERT_EQ(subkeyAt(key, 0), L"k0");
    ASSERT_EQ(subkeyAt(key, 1), L"k1");

    // k0a sorts between k0 and k1, so it takes index 1 and pushes k1 to 2 and k2 to 3.
    createKey(PATH + L"\\k0a");

    EXPECT_EQ(subkeyAt(key, 2), L"k1");
    EXPECT_EQ(subkeyAt(key, 3), L"k2");
}

TEST_F(RegistryListingTest, SubkeyMadeByAnotherProcessBehindTheListingMovesTheLaterOnesUp) {
    for (const wchar_t* name : {L"k0", L"k1", L"k2", L"k3"}) {
        createKey(PATH + L"\\" + name);
    }
    ASSERT_EQ(subkeyAt(key, 0), L"k0");
    ASSERT_EQ(subkeyAt(key, 1), L"k1");

    // Writing a value under PATH\k0a is what makes the subkey here. It takes index 1, k1 to k3
    // move to 2 to 4, and index 5 is past the end.
    otherProcessWrites(PATH + L"\\k0a", "made");

    EXPECT_EQ(subkeyAt(key, 2), L"k1");
    EXPECT_EQ(subkeyAt(key, 3), L"k2");
    EXPECT_EQ(subkeyAt(key, 4), L"k3");
    EXPECT_EQ(subkeyAt(key, 5), L"");
}

TEST_F(RegistryListingTest, SubkeyDeletedByAnotherProcessAheadOfTheListingIsLeftOut) {
    for (const wchar_t* name : {L"k0", L"k1", L"k2", L"k3"}) {
        createKey(PATH + L"\\" + name);
    }
    ASSERT_EQ(subkeyAt(key, 0), L"k0");
    ASSERT_EQ(subkeyAt(key, 1), L"k1");

    // k2 at index 2 lies ahead of the listing, so index 2 now names k3 and index 3 is past the
    // end.
    ASSERT_EQ(runTool({"delete-key", "HKCU\\" + krel_platform::wideToUtf8(PATH) + "\\k2"}), 0);

    EXPECT_EQ(subkeyAt(key, 2), L"k3");
    EXPECT_EQ(subkeyAt(key, 3), L"");
}

TEST_F(RegistryListingTest, DecreasingIndicesAcrossManyRunsNameEveryValueAndSubkey) {
    // 300 values and 150 subkeys span several runs of indices. Subkey names k1000 to k1149 share
    // one width, so their sorted order matches their numbers.
    addValues(L"v", 300);
    for (int i = 0; i < 150; ++i) {
        createKey(PATH + L"\\k" + std::to_wstring(1000 + i));
    }

    for (DWORD index = 300; index-- > 0;) {
        ASSERT_EQ(valueAt(key, index), L"v" + std::to_wstring(index));
    }
    for (DWORD index = 150; index-- > 0;) {
        ASSERT_EQ(subkeyAt(key, index), L"k" + std::to_wstring(1000 + index));
    }
}

TEST_F(RegistryListingTest, SubkeysDeletedFromTheLastIndexDownAreEveryOneListed) {
    for (int i = 0; i < 150; ++i) {
        createKey(PATH + L"\\k" + std::to_wstring(1000 + i));
    }

    // Deleting the entry at the last index leaves every lower index in place, so each step still
    // names k<1000 + index>, and the key ends with no subkeys.
    for (DWORD index = 150; index-- > 0;) {
        const std::wstring name = subkeyAt(key, index);
        ASSERT_EQ(name, L"k" + std::to_wstring(1000 + index));
        ASSERT_EQ(SHDeleteKeyW(key, name.c_str()), ERROR_SUCCESS);
    }
    EXPECT_TRUE(subkeyNames(key).empty());
}

TEST_F(RegistryListingTest, ValueDeletedBehindTheListingByThisProcessMovesTheLaterOnesDown) {
    addValues(L"v", 100);
    ASSERT_EQ(valueAt(key, 70), L"v70");

    // v3 is behind index 70. Indices from 3 up shift down one: 70 now names v71, 69 names v70 and
    // 3 names v4, while 2 keeps v2.
    ASSERT_EQ(RegDeleteValueW(key, L"v3"), ERROR_SUCCESS);

    EXPECT_EQ(valueAt(key, 70), L"v71");
    EXPECT_EQ(valueAt(key, 69), L"v70");
    EXPECT_EQ(valueAt(key, 2), L"v2");
    EXPECT_EQ(valueAt(key, 3), L"v4");
}

TEST_F(RegistryListingTest, DeletingFromTheLastIndexDownEmptiesTheKey) {
    addValues(L"v", 150);

    // As with the subkeys above: removing the last value leaves lower indices unchanged, so every
    // index names v<index> until the key is empty.
    for (DWORD index = 150; index-- > 0;) {
        const std::wstring name = valueAt(key, index);
        ASSERT_EQ(name, L"v" + std::to_wstring(index));
        ASSERT_EQ(RegDeleteValueW(key, name.c_str()), ERROR_SUCCESS);
    }
    EXPECT_TRUE(valueNames(key).empty());
}

// Listings of many entries: a listing reads each entry about once, in either direction and
// whatever another process writes to other keys meanwhile.
class RegistryListingCostTest : public RegistryListingTest {
protected:
    // The processor time of the calling thread, which does the listing's whole work: on a busy
    // machine the real time of two runs differs by whatever else the machine runs meanwhile.
    struct ThreadCpuClock {
        // The names that std::chrono asks of a clock.
        // NOLINTBEGIN(readability-identifier-naming)
        typedef std::chrono::nanoseconds duration;
        typedef duration::rep rep;
        typedef duration::period period;
        typedef std::chrono::time_point<ThreadCpuClock> time_point;
        static constexpr bool is_steady = true;
        // NOLINTEND(readability-identifier-naming)
        static time_point now() {
            // clock_gettime gives seconds and nanoseconds. The seconds are converted to rep before
            // the multiply, so the sum is formed in rep: 2 s and 500 ns give 2000000500 ns.
            timespec spent{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
            return time_point(
                duration(static_cast<rep>(spent.tv_sec) * 1000000000 + spent.tv_nsec));
        }
    };
    // All timing below goes through Clock.
    typedef ThreadCpuClock Clock;

    // As many subkeys, values and deletions as the listings here have.
    static constexpr DWORD MANY_SUBKEYS = 100000;
    static constexpr DWORD MANY_VALUES = 100000;
    static constexpr DWORD MANY_DELETIONS = 10000;

    // writer is set only by startWriter. It is killed before the base class's TearDown runs.
    void TearDown() override {
        if (writer) {
            writer->kill();
        }
        RegistryListingTest::TearDown();
    }

    // Subkeys "k<100000 + i>" of the listed key, for i below MANY_SUBKEYS.
    void addSubkeys() {
        // Names run from k100000 to k199999, all six digits, so the sorted subkey order is i's
        // order. Each made handle is closed at once; only the subkeys remain.
        for (DWORD i = 0; i < MANY_SUBKEYS; ++i) {
            HKEY made = nullptr;
            ASSERT_EQ(RegCreateKeyExW(key, (L"k" + std::to_wstring(100000 + i)).c_str(), 0, nullptr,
                                      0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(made);
        }
    }

    // Starts a process that writes a value of another key of the hive in a tight loop, and
    // waits for its first write.
    void startWriter() {
        // The writer's output goes to this file under root. A non-empty file is taken as its first
        // write.
        const std::string log = (root / "writer.log").string();
        krel_test::HelperOptions options;
        options.outputFile = log;
        writer = std::make_unique<krel_test::HelperProcess>(
            std::vector<std::string>{krel_test::helperPath("krel_registry_writer"),
                                     "Software\\Busy", "retry", "30000"},
            options);
        ASSERT_TRUE(writer->started());
        // Up to ten seconds for that first write; otherwise the test stops here.
        ASSERT_TRUE(krel_test::becomesTrue(
            [&] {
                std::error_code ignored;
                return std::filesystem::file_size(log, ignored) > 0;
            },
            std::chrono::seconds(10)));
    }

    std::unique_ptr<krel_test::HelperProcess> writer;

    // The time a listing of the count indices in the order given takes on a handle of its own;
    // every index must name the entry that expected gives it.
    template <typename Enumerate, typename Expected>
    std::chrono::microseconds listing(DWORD count, bool upward, Enumerate enumerate,
                                      Expected expected) {
        // The listing runs on this handle opened for reading, not on key. The clock starts after
        // the open, so only the enumeration calls are timed.
        HKEY handle = nullptr;
        EXPECT_EQ(openKey(PATH, handle, KEY_READ), ERROR_SUCCESS);
        const auto start = Clock::now();
        for (DWORD step = 0; step < count; ++step) {
            // Upward walks 0 to count - 1. Downward walks count - 1 down to 0: with count 3, that
            // is 2, 1, 0.
            const DWORD index = upward ? step : count - 1 - step;
            // At the first index whose entry differs from expected, the failure is recorded with
            // that index and max() is returned in place of a time.
            if (enumerate(handle, index) != expected(index)) {
                ADD_FAILURE() << "index " << index;
                return std::chrono::microseconds::max();
            }
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }

    // The best times of a few listings of the count indices, the first kind of listing and the
    // second taking turns so that both meet the same load of the machine.
    template <typename First, typename Second>
    std::pair<std::chrono::microseconds, std::chrono::microseconds> bestOf(First first,
                                                                           Second second) {
        // Both start at max() so that the first run's times replace them through std::min.
        auto best =
            std::make_pair(std::chrono::microseconds::max(), std::chrono::microseconds::max());
        // Five rounds, each running the first listing and then the second, keeping the smaller
        // time of each.
        for (int run = 0; run < 5; ++run) {
            best.first = std::min(best.first, first());
            best.second = std::min(best.second, second());
        }
        return best;
    }
};

// Values v0 to v99999 are listed, with index i expected to name v<i> by creation order. The
// downward best time must be at most twice the upward best time.
TEST_F(RegistryListingCostTest, DownwardValueListingTakesAtMostTwiceTheUpward) {
    addValues(L"v", MANY_VALUES);
    const auto valueOf = [](HKEY handle, DWORD index) { return valueAt(handle, index); };
    const auto expected = [](DWORD index) { return L"v" + std::to_wstring(index); };

    const auto best = bestOf([&] { return listing(MANY_VALUES, true, valueOf, expected); },
                             [&] { return listing(MANY_VALUES, false, valueOf, expected); });
    EXPECT_LE(best.second.count(), 2 * best.first.count())
        << "upward " << best.first.count() << " us, downward " << best.second.count() << " us";
}

TEST_F(RegistryListingCostTest, DeletingValuesFromTheLastIndexDownCostsAtMostTwiceTheFirstIndex) {
    const DWORD count = MANY_DELETIONS;
    // Each call first adds the values; the timing starts after that. The call deletes them all, so
    // the second call begins from a key without them.
    const auto deleteAll = [&](bool fromLast) {
        addValues(L"v", static_cast<int>(count));
        const auto start = Clock::now();
        for (DWORD step = 0; step < count; ++step) {
            // From the first: index 0 every step, and step s expects v<s>. From the last: index
            // count - 1 - step, so step 0 reads index 9999, expecting v<index>.
            const DWORD index = fromLast ? count - 1 - step : 0;
            const std::wstring name = valueAt(key, index);
            if (name != L"v" + std::to_wstring(fromLast ? index : step) ||
                RegDeleteValueW(key, name.c_str()) != ERROR_SUCCESS) {
                ADD_FAILURE() << "step " << step;
                return std::chrono::microseconds::max();
            }
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    };

    // One timed run each, from the first index and then from the last, with no best-of.
    const auto fromFirst = deleteAll(false);
    const auto fromLast = deleteAll(true);
    EXPECT_LE(fromLast.count(), 2 * fromFirst.count())
        << "from the first " << fromFirst.count() << " us, from the last " << fromLast.count()
        << " us";
}

TEST_F(RegistryListingCostTest, SubkeyListingBesideAWriterOfAnotherProcessStaysLinear) {
    addSubkeys();
    const auto subkeyOf = [](HKEY handle, DWORD index) { return subkeyAt(handle, index); };
    const auto expected = [](DWORD index) { return L"k" + std::to_wstring(100000 + index); };
    std::chrono::microseconds alone = std::chrono::microseconds::max();
    // The best of two upward listings with no writer running gives the baseline.
    for (int run = 0; run < 2; ++run) {
        alone = std::min(alone, listing(MANY_SUBKEYS, true, subkeyOf, expected));
    }

    // From here a process writes Software\Busy, a key of the same hive but not the listed one,
    // during the next listing.
    startWriter();
    const auto beside = listing(MANY_SUBKEYS, true, subkeyOf, expected);
    // Reading each entry about once costs a small multiple of the listing alone, a look at the
    // key's counter per index; counting from the first entry again at each index would take
    // minutes.
    EXPECT_LT(beside.count(), 10 * alone.count() + 1000000)
        << "alone " << alone.count() << " us, beside " << beside.count() << " us";
}

} // namespace
