/*
 * Exercises the KrelRegistry wrapper against a real key, Software\KrelRegistryTest\<test name> in
 * the user hive, created in SetUp and deleted with its subtree in TearDown. setRaw and getRaw
 * write and read the key with the raw registry calls, so values the wrapper reads are planted
 * independently of it and what it writes is checked byte for byte. The tests cover error mapping
 * and its STD3000 warning, traced arguments, argument checks, texts UTF-16 cannot carry, value
 * parsing and buffer limits, enumeration, copying and close failures. Logged events are checked
 * through the recording appender of RecordingLogTest.
 */
#include "system/KrelRegistry.h"

#include <boost/shared_ptr.hpp>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/ErrorUtils.h"
#include "exception/KrelAccessException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelObjectNotFoundException.h"
#include "exception/KrelUnknownException.h"
#include "log/DebugFileFilter.h"
#include "log/LogTestSupport.h"
#include "platform/Utf16.h"
#include "platform/WinHandles.h"
#include "platform/WinReg.h"
#include "support/RecordingLogTest.h"

using krel_std::KrelException;
using krel_std::KrelRegistry;

namespace {

// The bytes Windows keeps for a REG_SZ: UTF-16LE with the terminating NUL.
std::string textBytes(const std::wstring& text) {
    // A NUL unit is appended so the bytes include the terminator Windows stores. For example, "ab"
    // becomes 3 UTF-16 units and 6 bytes.
    const std::u16string units = krel_platform::wideToUtf16(text) + u'\0';
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

std::string dwordBytes(int32_t value) {
    // The int's bytes are copied as they lie in memory, which is the byte layout a REG_DWORD is
    // compared against.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every test works below a key of its own in the user hive, prepared and inspected through the
// registry calls themselves, and sees what the wrapper logs.
class KrelRegistryTest : public krel_test::RecordingLogTest {
protected:
    void SetUp() override {
        RecordingLogTest::SetUp();
        // Each test gets its own key, named after the test, so a test never sees values a previous
        // test left behind.
        path = L"Software\\KrelRegistryTest\\" +
               krel_platform::utf8ToWide(
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        HKEY key = nullptr;
        // The key is created up front so that opened() and setRaw can open it without creating it.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }

    void TearDown() override {
        // The whole subtree goes, including the subkeys that several tests make below the test
        // key.
        SHDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
        RecordingLogTest::TearDown();
    }

    void setRaw(const std::wstring& name, DWORD type, const std::string& bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name.c_str(), 0, type,
                                                reinterpret_cast<const BYTE*>(bytes.data()),
                                                static_cast<DWORD>(bytes.size())));
        RegCloseKey(key);
    }

    // The type and bytes of a value, or an empty type for a missing one.
    std::pair<DWORD, std::string> getRaw(const std::wstring& name) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key));
        std::string bytes(4096, '\0');
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(bytes.size());
        const LSTATUS code = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                              reinterpret_cast<LPBYTE>(&bytes[0]), &size);
        RegCloseKey(key);
        bytes.resize(code == ERROR_SUCCESS ? size : 0);
        return {code == ERROR_SUCCESS ? type : REG_NONE, bytes};
    }

    KrelRegistry& opened() {
        // Opens the test key with full access and returns the wrapper, so a call can follow on the
        // same line.
        registry.openKey(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS);
        return registry;
    }

    std::wstring path;
    KrelRegistry registry;
};

// One row of the error table: the Windows code, the kind text the message must contain and the
// exact dynamic type expected.
struct ErrorMapping {
    long code;
    const wchar_t* kind;
    const std::type_info& type;
};

TEST_F(KrelRegistryTest, EveryErrorCodeThrowsItsKindAfterOneSTD3000Warning) {
    // Each group of rows shares one kind. 234 alone maps to the base KrelException, and codes
    // outside the groups fall to the unknown kind, including a negative one.
    const std::vector<ErrorMapping> table = {
        {2, L"Object not found", typeid(krel_std::KrelObjectNotFoundException)},
        {3, L"Object not found", typeid(krel_std::KrelObjectNotFoundException)},
        {5, L"Access denied", typeid(krel_std::KrelAccessException)},
        {12, L"Access denied", typeid(krel_std::KrelAccessException)},
        {19, L"Access denied", typeid(krel_std::KrelAccessException)},
        {6, L"Invalid argument", typeid(krel_std::KrelIllegalArgumentException)},
        {87, L"Invalid argument", typeid(krel_std::KrelIllegalArgumentException)},
        {160, L"Invalid argument", typeid(krel_std::KrelIllegalArgumentException)},
        {161, L"Invalid argument", typeid(krel_std::KrelIllegalArgumentException)},
        {234, L"More data is available than can fit in buffer", typeid(KrelException)},
        {1018, L"Illegal state", typeid(krel_std::KrelIllegalStateException)},
        {1, L"Unknown error", typeid(krel_std::KrelUnknownException)},
        {259, L"Unknown error", typeid(krel_std::KrelUnknownException)},
        {-5, L"Unknown error", typeid(krel_std::KrelUnknownException)},
    };
    for (const ErrorMapping& entry : table) {
        SCOPED_TRACE(entry.code);
        // Cleared for each row, so the event count below applies to that code alone.
        appender->events.clear();
        // For row 2 this is "Open registry key <a\b> Object not found: <" followed by the
        // description ErrorUtils gives for 2 and ">.". The logged warning and the thrown message
        // must be the same text.
        const std::wstring expected =
            std::wstring(L"Open registry key <a\\b> ") + entry.kind + L": <" +
            krel_std::ErrorUtils::getErrorDescription(static_cast<int>(entry.code)) + L">.";
        try {
            KrelRegistry::convertWinErrToException(L"krel_std::KrelRegistry::openKey", entry.code,
                                                   L"Open registry key <a\\b>");
            ADD_FAILURE() << "nothing thrown";
        } catch (const KrelException& thrown) {
            // The dynamic types are compared exactly, so a subclass of the expected type does not
            // pass.
            EXPECT_TRUE(typeid(thrown) == entry.type) << typeid(thrown).name();
            EXPECT_EQ(expected, thrown.getMessage());
            ASSERT_EQ(1u, appender->events.size());
            EXPECT_EQ(L"STD3000", appender->events[0].errorId);
            EXPECT_EQ(krel_std::WARN, appender->events[0].priority);
            // The logged function drops the namespace prefix given in the call.
            EXPECT_EQ(L"KrelRegistry::openKey", appender->events[0].function);
            EXPECT_EQ(expected, appender->events[0].message);
        }
    }
}

TEST_F(KrelRegistryTest, ErrorMessageNamesTheSubjectKindAndSystemText) {
    try {
        registry.openKey(HKEY_CURRENT_USER, path + L"\\missing", KEY_READ);
        FAIL() << "nothing thrown";
    } catch (const krel_std::KrelObjectNotFoundException& thrown) {
        EXPECT_EQ(L"Open registry key <" + path +
                      L"\\missing> Object not found: <2:The system cannot find the file "
                      L"specified.>.",
                  thrown.getMessage());
    }
    appender->events.clear();
    // ERROR_SUCCESS neither throws nor logs.
    EXPECT_NO_THROW(KrelRegistry::convertWinErrToException(L"f", ERROR_SUCCESS, L"What"));
    EXPECT_TRUE(appender->events.empty());
}

TEST_F(KrelRegistryTest, OpenTracesItsArgumentsAndTheReturnCode) {
    // The DUMP threshold lets the trace events through. They are filtered by function, since other
    // events may be recorded too.
    krel_std_internal::StaticLogForTesting::setThreshold(krel_std::DUMP);
    appender->events.clear();
    registry.openKey(HKEY_CURRENT_USER, path, KEY_READ);
    std::vector<std::wstring> messages;
    for (const krel_std::LogEvent& event : appender->events) {
        if (event.function == L"krel_std::KrelRegistry::openKey") {
            messages.push_back(event.message);
        }
    }
    ASSERT_EQ(3u, messages.size());
    // The numbers are the root and access mask passed below, printed as signed decimals.
    EXPECT_EQ(L"Begin Root <-2147483647> Key <" + path + L"> Access mask <131097>.", messages[0]);
    EXPECT_EQ(0u, messages[1].find(L"RegOpenKeyExW return <0> Created key <"));
    EXPECT_EQ(L"End.", messages[2]);
}

TEST_F(KrelRegistryTest, FailedOpenLeavesTheWrapperClosedWithItsFormerPath) {
    // A first key is opened so the test can show that a failed second open drops that handle and
    // keeps the earlier path.
    opened();
    EXPECT_THROW(registry.openKey(HKEY_CURRENT_USER, path + L"\\missing", KEY_READ),
                 krel_std::KrelObjectNotFoundException);
    EXPECT_FALSE(registry.isHandleOpen());
    EXPECT_EQ(path, registry.getPath());
}

// A refused name of millions of characters is quoted by a short prefix, not copied whole into
// the message.
TEST_F(KrelRegistryTest, AFailureQuotesALongNameByAShortPrefix) {
    bool existed = false;
    const std::wstring name(1000000, L'n');
    try {
        registry.createKey(existed, HKEY_CURRENT_USER, path + L"\\" + name, KEY_ALL_ACCESS, 0);
        FAIL() << "a key name of a million characters was made";
    } catch (const krel_std::KrelException& thrown) {
        // The bound only needs to be far below the million characters of the name.
        EXPECT_LT(thrown.getMessage().size(), 4000u)
            << "message of " << thrown.getMessage().size() << " characters";
        EXPECT_NE(std::wstring::npos, thrown.getMessage().find(L"Create registry key <"));
    }
}

TEST_F(KrelRegistryTest, CreateKeyTellsWhetherTheKeyExisted) {
    // existed starts true so the first call is shown to set it to false. The second call on the
    // same path reports true, and the last key created stays open.
    bool existed = true;
    registry.createKey(existed, HKEY_CURRENT_USER, path + L"\\new\\deeper", KEY_ALL_ACCESS, 0);
    EXPECT_FALSE(existed);
    registry.createKey(existed, HKEY_CURRENT_USER, path + L"\\new\\deeper", KEY_ALL_ACCESS, 0);
    EXPECT_TRUE(existed);
    EXPECT_TRUE(registry.isHandleOpen());
    EXPECT_EQ(path + L"\\new\\deeper", registry.getPath());
}

TEST_F(KrelRegistryTest, TextFormShowsTheHandleInEightHexDigitsAndThePath) {
    // A wrapper that never opened a key shows a zero handle in eight digits and an empty path.
    EXPECT_EQ(L"KrelRegistry{registryHandle=00000000,path=''}", registry.toString());
    opened();
    const std::wstring text = registry.toString();
    const std::wstring prefix = L"KrelRegistry{registryHandle=";
    const std::wstring suffix = L",path='" + path + L"'}";
    ASSERT_EQ(0u, text.find(prefix));
    ASSERT_GT(text.size(), prefix.size() + suffix.size());
    // The handle is what lies between the known prefix and the suffix holding the path. It must be
    // at least eight uppercase hex digits and not zero.
    const std::wstring handle =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_EQ(suffix, text.substr(prefix.size() + handle.size()));
    EXPECT_GE(handle.size(), 8u);
    EXPECT_EQ(std::wstring::npos, handle.find_first_not_of(L"0123456789ABCDEF"));
    EXPECT_NE(L"00000000", handle);
}

TEST_F(KrelRegistryTest, ArgumentChecksThrowTheirFixedMessages) {
    // Gives "class name: message" of the KrelException a call threw, or "nothing thrown" when it
    // returned.
    const auto messageOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const KrelException& thrown) {
            return thrown.getClassName() + L": " + thrown.getMessage();
        }
        return std::wstring(L"nothing thrown");
    };
    const std::wstring nullRoot =
        krel_std::KrelIllegalArgumentException().getClassName() + L": Registry handle is NULL.";
    const std::wstring notOpen = krel_std::KrelIllegalStateException().getClassName() +
                                 L": Parent registry key is not open.";
    const std::wstring emptyName =
        krel_std::KrelIllegalArgumentException().getClassName() + L": Registry key value is empty.";
    // The null root is refused before the path is looked at. Value calls on a wrapper with no open
    // key give the illegal state, and deleteKey refuses an empty name without any key open.
    EXPECT_EQ(nullRoot, messageOf([&] { registry.openKey(nullptr, path, KEY_READ); }));
    EXPECT_EQ(nullRoot, messageOf([&] { registry.deleteKey(nullptr, path); }));
    EXPECT_EQ(notOpen, messageOf([&] { registry.getStrValue(L"v"); }));
    EXPECT_EQ(notOpen, messageOf([&] { registry.setIntValue(L"v", 1); }));
    EXPECT_EQ(notOpen, messageOf([&] { registry.getKeyValues(); }));
    EXPECT_EQ(emptyName, messageOf([&] { registry.deleteKey(HKEY_CURRENT_USER, L""); }));
    // Once a key is open, an empty value name is refused by readers and writers alike.
    opened();
    EXPECT_EQ(emptyName, messageOf([&] { registry.getIntValue(L"", 0); }));
    EXPECT_EQ(emptyName, messageOf([&] { registry.setStrValue(L"", L"x"); }));
}

TEST_F(KrelRegistryTest, TextsHoldingNulAreRefusedAndNothingIsWrittenUnderTheCutName) {
    const std::wstring nul(1, L'\0');
    const std::wstring cutPath = path + L"\\Nul";
    bool existed = false;
    // The NUL would cut the path at "...\Nul". The test shows the whole call is refused before
    // anything is created, so that shorter key must not exist afterwards.
    EXPECT_THROW(registry.createKey(existed, HKEY_CURRENT_USER, cutPath + nul + L"hidden",
                                    KEY_ALL_ACCESS, 0),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_FALSE(registry.isHandleOpen());
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER, cutPath.c_str(), 0, KEY_READ, &key));
    // The value is planted before the key is opened, so it is there to show that none of the
    // refused calls changed or removed it.
    setRaw(L"a", REG_SZ, textBytes(L"kept"));
    opened();
    EXPECT_THROW(registry.setStrValue(L"a" + nul + L"b", L"x"),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(registry.setStrValue(L"b", L"x" + nul + L"y"),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(registry.setIntValue(L"a" + nul + L"b", 1),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(registry.deleteValue(L"a" + nul + L"b"), krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(registry.getStrValue(L"a" + nul + L"b"), krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(registry.deleteKey(HKEY_CURRENT_USER, path + nul + L"x"),
                 krel_std::KrelIllegalArgumentException);
    // "a" keeps its bytes, "b" was never written, and "a" is still the only value with data.
    EXPECT_EQ(std::make_pair(DWORD{REG_SZ}, textBytes(L"kept")), getRaw(L"a"));
    EXPECT_EQ(REG_NONE, getRaw(L"b").first);
    EXPECT_EQ(std::vector<std::wstring>{L"a"}, registry.getKeysWithValue());
}

TEST_F(KrelRegistryTest, TextsUtf16CannotCarryAreRefusedAndNeverAliasTheReplacementCharacter) {
    // Both characters lie outside what UTF-16 encodes, so they cannot be sent to the registry
    // unchanged.
    const std::wstring aboveUnicode(1, static_cast<wchar_t>(0x110000));
    const std::wstring negative(1, static_cast<wchar_t>(-1));
    // A value is planted under the name U+FFFD. If an unencodable name were replaced by U+FFFD
    // rather than refused, the reads and writes below would reach this value.
    setRaw(L"\xFFFD", REG_SZ, textBytes(L"kept"));
    opened();
    for (const std::wstring& bad : {aboveUnicode, negative}) {
        EXPECT_THROW(registry.getStrValue(bad), krel_std::KrelIllegalArgumentException);
        EXPECT_THROW(registry.setStrValue(bad, L"lost"), krel_std::KrelIllegalArgumentException);
        EXPECT_THROW(registry.setStrValue(L"other", bad), krel_std::KrelIllegalArgumentException);
        EXPECT_THROW(KrelRegistry().openKey(HKEY_CURRENT_USER, path + L"\\" + bad, KEY_READ),
                     krel_std::KrelIllegalArgumentException);
    }
    // The planted value is still there, unchanged, and is still the only value with data.
    EXPECT_EQ(L"kept", registry.getStrValue(L"\xFFFD"));
    EXPECT_EQ(std::vector<std::wstring>{L"\xFFFD"}, registry.getKeysWithValue());
}

TEST_F(KrelRegistryTest, RefusedTextNamesTheArgumentAndItsFault) {
    opened();
    try {
        // The length 3 keeps the NUL inside the string rather than ending the literal there.
        registry.setStrValue(L"v", std::wstring(L"x\0y", 3));
        FAIL() << "a value holding NUL was written";
    } catch (const krel_std::KrelIllegalArgumentException& thrown) {
        EXPECT_EQ(L"Registry value holds a NUL character, which would end it early.",
                  thrown.getMessage());
    }
    try {
        registry.getStrValue(std::wstring(1, static_cast<wchar_t>(0x110000)));
        FAIL() << "a name beyond Unicode was read";
    } catch (const krel_std::KrelIllegalArgumentException& thrown) {
        EXPECT_EQ(L"Registry key holds a character that UTF-16 cannot carry unchanged.",
                  thrown.getMessage());
    }
}

TEST_F(KrelRegistryTest, TextOf258UnitsReadsAndALongerOneIsMoreData) {
    // 258 characters plus the terminator make 259 units, or 518 bytes. That reads whole, while one
    // character more must fail as more data.
    const std::wstring longest(258, L'x');
    setRaw(L"fits", REG_SZ, textBytes(longest));
    setRaw(L"long", REG_SZ, textBytes(longest + L"y"));
    EXPECT_EQ(longest, opened().getStrValue(L"fits"));
    try {
        registry.getStrValue(L"long");
        FAIL() << "nothing thrown";
    } catch (const KrelException& thrown) {
        // The type must be exactly the base KrelException, which row 234 of the error table maps
        // to.
        EXPECT_TRUE(typeid(thrown) == typeid(KrelException));
        EXPECT_NE(std::wstring::npos,
                  thrown.getMessage().find(L" More data is available than can fit in buffer: <"));
    }
}

TEST_F(KrelRegistryTest, DwordReadsAsSignedDecimalTextAndAsInteger) {
    setRaw(L"minus", REG_DWORD, dwordBytes(-1));
    // The DWORD's bits read as a signed 32-bit number, both as text and as an int. The default 7
    // is not used when the value exists.
    EXPECT_EQ(L"-1", opened().getStrValue(L"minus"));
    EXPECT_EQ(-1, registry.getIntValue(L"minus", 7));
}

TEST_F(KrelRegistryTest, ShortDwordReadsFromZero) {
    // A DWORD of only two bytes is read with the missing high bytes as zero, giving 5.
    setRaw(L"short", REG_DWORD, std::string("\x05\x00", 2));
    EXPECT_EQ(L"5", opened().getStrValue(L"short"));
    EXPECT_EQ(5, registry.getIntValue(L"short", 7));
}

TEST_F(KrelRegistryTest, DwordTooLongForItsSecondReadThrowsMoreData) {
    // Six bytes are more than a DWORD read can take, so both readers throw.
    setRaw(L"wide", REG_DWORD, std::string("\x01\x00\x00\x00\x02\x00", 6));
    EXPECT_THROW(opened().getStrValue(L"wide"), KrelException);
    EXPECT_THROW(registry.getIntValue(L"wide", 7), KrelException);
}

TEST_F(KrelRegistryTest, IntegerFromTextIsItsLeadingNumberOrTheDefault) {
    // The integer reader takes the leading number after any whitespace, so "42abc" gives 42 and "
    // \t-13 4" gives -13. Text with no leading digits gives the default.
    setRaw(L"mixed", REG_SZ, textBytes(L"42abc"));
    setRaw(L"letters", REG_SZ, textBytes(L"abc"));
    setRaw(L"spaced", REG_SZ, textBytes(L" \t-13 4"));
    EXPECT_EQ(42, opened().getIntValue(L"mixed", 7));
    EXPECT_EQ(7, registry.getIntValue(L"letters", 7));
    EXPECT_EQ(-13, registry.getIntValue(L"spaced", 7));
}

TEST_F(KrelRegistryTest, MissingValueThrowsInsteadOfAnsweringTheDefault) {
    try {
        // The default is only for text that does not parse; a missing value throws.
        opened().getIntValue(L"absent", 7);
        FAIL() << "nothing thrown";
    } catch (const krel_std::KrelObjectNotFoundException& thrown) {
        EXPECT_EQ(0u, thrown.getMessage().find(L"Get registry key <absent> under path <"));
    }
}

TEST_F(KrelRegistryTest, OtherTypesAreRefusedAfterSTD3001) {
    // A binary value is neither text nor DWORD. The string reader logs one STD3001 event and
    // throws, and the integer reader throws too.
    setRaw(L"blob", REG_BINARY, "\x01\x02");
    opened();
    appender->events.clear();
    try {
        registry.getStrValue(L"blob");
        FAIL() << "nothing thrown";
    } catch (const krel_std::KrelObjectNotFoundException& thrown) {
        EXPECT_EQ(L"Registry key <blob> is not of REG_SZ or REG_DWORD type.", thrown.getMessage());
    }
    ASSERT_EQ(1u, appender->events.size());
    EXPECT_EQ(L"STD3001", appender->events[0].errorId);
    EXPECT_THROW(registry.getIntValue(L"blob", 0), krel_std::KrelObjectNotFoundException);
}

TEST_F(KrelRegistryTest, SettersWriteWindowsBytes) {
    const std::wstring beyondReadLimit(300, L'z');
    // The emoji needs a surrogate pair, so the stored bytes must match textBytes. A 300-character
    // text is written in full even though reads stop at 258 characters.
    opened().setStrValue(L"text", L"a\U0001F600");
    registry.setStrValue(L"long", beyondReadLimit);
    registry.setIntValue(L"number", -2);
    EXPECT_EQ(std::make_pair(DWORD{REG_SZ}, textBytes(L"a\U0001F600")), getRaw(L"text"));
    EXPECT_EQ(std::make_pair(DWORD{REG_SZ}, textBytes(beyondReadLimit)), getRaw(L"long"));
    EXPECT_EQ(std::make_pair(DWORD{REG_DWORD}, dwordBytes(-2)), getRaw(L"number"));
}

TEST_F(KrelRegistryTest, DeletedValueIsGoneAndDeletingItAgainThrows) {
    setRaw(L"v", REG_SZ, textBytes(L"x"));
    opened().deleteValue(L"v");
    EXPECT_EQ(REG_NONE, getRaw(L"v").first);
    // Deleting a value that is no longer there throws not-found.
    EXPECT_THROW(registry.deleteValue(L"v"), krel_std::KrelObjectNotFoundException);
}

TEST_F(KrelRegistryTest, DeleteKeyNeedsNoOpenKeyAndRemovesTheSubtree) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (path + L"\\tree\\leaf").c_str(), 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    // A wrapper that never opened a key removes a key with subkeys and stays closed.
    KrelRegistry fresh;
    fresh.deleteKey(HKEY_CURRENT_USER, path + L"\\tree");
    EXPECT_FALSE(fresh.isHandleOpen());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER, (path + L"\\tree").c_str(), 0, KEY_READ, &key));
}

TEST_F(KrelRegistryTest, HandleOfADeletedKeyIsAnIllegalState) {
    opened();
    // A second wrapper deletes the key under the first. The first still holds its handle, and a
    // read through it then throws the illegal state.
    KrelRegistry().deleteKey(HKEY_CURRENT_USER, path);
    EXPECT_THROW(registry.getStrValue(L"v"), krel_std::KrelIllegalStateException);
}

TEST_F(KrelRegistryTest, GetKeysListsTheSubkeys) {
    // The keys are created out of order. The expected list is sorted without regard to case, since
    // "Alpha" must come before "beta".
    for (const wchar_t* name : {L"beta", L"Alpha", L"gamma"}) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CURRENT_USER, (path + L"\\" + name).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}), opened().getKeys());
}

TEST_F(KrelRegistryTest, KeysWithValueLeaveOutEmptyValues) {
    // Left out are the empty text, which is only its terminator, and the binary value with no
    // bytes. Kept are the zero DWORD, the single zero byte and the 400-character text, which is
    // longer than a read can take.
    setRaw(L"empty", REG_SZ, textBytes(L""));
    setRaw(L"zero", REG_DWORD, dwordBytes(0));
    setRaw(L"text", REG_SZ, textBytes(L"t"));
    setRaw(L"nothing", REG_BINARY, "");
    setRaw(L"byte", REG_BINARY, std::string(1, '\0'));
    setRaw(L"long", REG_SZ, textBytes(std::wstring(400, L'l')));
    EXPECT_EQ((std::vector<std::wstring>{L"zero", L"text", L"byte", L"long"}),
              opened().getKeysWithValue());
}

TEST_F(KrelRegistryTest, KeyValuesGiveEveryValueWithItsTextInCreationOrder) {
    setRaw(L"text", REG_SZ, textBytes(L"hello"));
    setRaw(L"number", REG_DWORD, dwordBytes(-42));
    setRaw(L"blob", REG_BINARY, "\x01\x02\x03\x04");
    setRaw(L"empty", REG_SZ, textBytes(L""));
    // A binary value lists with empty text, and the values come in the order setRaw created them.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"text", L"hello"}, {L"number", L"-42"}, {L"blob", L""}, {L"empty", L""}};
    EXPECT_EQ(expected, opened().getKeyValues());
}

TEST_F(KrelRegistryTest, ValueTooLongForTheListingNeverShowsThePreviousText) {
    setRaw(L"short", REG_SZ, textBytes(L"previous"));
    setRaw(L"long", REG_SZ, textBytes(std::wstring(300, L'l')));
    // The long value must list as empty text, never as the "previous" text read just before it.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"short", L"previous"},
                                                                         {L"long", L""}};
    EXPECT_EQ(expected, opened().getKeyValues());
}

TEST_F(KrelRegistryTest, SelfAssignmentKeepsTheKeyOpen) {
    opened();
    const KrelRegistry& same = registry;
    // Assigning through a const reference to the same object must not close its key.
    registry = same;
    EXPECT_TRUE(registry.isHandleOpen());
    EXPECT_NO_THROW(registry.setIntValue(L"still", 1));
}

TEST_F(KrelRegistryTest, CopiesTakeThePathButNoKey) {
    opened();
    // A copy takes the path but not the handle, whether it is made by construction or by
    // assignment over a wrapper that had its own key open. The source stays open.
    KrelRegistry copy(registry);
    EXPECT_FALSE(copy.isHandleOpen());
    EXPECT_EQ(path, copy.getPath());
    KrelRegistry target;
    target.openKey(HKEY_CURRENT_USER, L"Software", KEY_READ);
    target = registry;
    EXPECT_FALSE(target.isHandleOpen());
    EXPECT_EQ(path, target.getPath());
    EXPECT_TRUE(registry.isHandleOpen());
}

// Takes the key handle away from under a wrapper, so that closing it fails: the handle that
// toString shows is closed in the handle table.
void closeBehindTheWrapper(const KrelRegistry& wrapper) {
    // For "KrelRegistry{registryHandle=0000ABCD,path='x'}", the text between the first '=' and the
    // first ',' is "0000ABCD", parsed as hex. The hex handle holds no comma, so a comma in the
    // path is never reached.
    const std::wstring text = wrapper.toString();
    const std::size_t start = text.find(L'=') + 1;
    const uintptr_t handle = std::stoull(text.substr(start, text.find(L',') - start), nullptr, 16);
    // Closing the handle outside the wrapper makes its own later close fail.
    ASSERT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(handle)));
}

TEST_F(KrelRegistryTest, FailedCloseClearsTheHandleAndThrows) {
    closeBehindTheWrapper(opened());
    // The failed close throws, yet the wrapper no longer counts the handle as open.
    EXPECT_THROW(registry.closeKey(), krel_std::KrelIllegalArgumentException);
    EXPECT_FALSE(registry.isHandleOpen());
}

TEST_F(KrelRegistryTest, DestructorSwallowsAFailedClose) {
    appender->events.clear();
    // The destructor's close fails, and the failure is logged once as STD3000 instead of leaving
    // the destructor.
    EXPECT_NO_THROW({
        KrelRegistry doomed;
        doomed.openKey(HKEY_CURRENT_USER, path, KEY_READ);
        closeBehindTheWrapper(doomed);
    });
    ASSERT_EQ(1u, appender->events.size());
    EXPECT_EQ(L"STD3000", appender->events[0].errorId);
}

} // namespace
