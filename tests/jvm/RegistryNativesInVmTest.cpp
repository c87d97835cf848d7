// The registry natives called as a VM calls them, from native code beside a Java VM: what a Java
// caller cannot see (the results a native answers with an exception pending) and what only native
// code can arrange (a machine hive that refuses writes).
#include <functional>
#include <gtest/gtest.h>
#include <jni.h>
#include <stdexcept>
#include <string>

#include "JavaVMTest.h"
#include "exception/KrelObjectNotFoundException.h"
#include "jni/RegistryNativeFrame.h"
#include "platform/Utf16.h"
#include "platform/registry/WinRegForTesting.h"

// The exported natives, called here as a VM calls them, so that their results on error paths
// can be seen (a JNI call of the Java method answers zero whenever an exception is pending).
extern "C" {
// These use the signatures the natives are exported with. After the environment and the receiver
// come the hive, the key path and, where needed, the name and a default or new value, in the order
// the tests below pass them.
jint Java_com_vandrel_util_prefs_RegistryPreferencesJni_getIntValue(JNIEnv*, jobject, jint, jstring,
                                                                    jstring, jint);
jstring Java_com_vandrel_util_prefs_RegistryPreferencesJni_getStrValue(JNIEnv*, jobject, jint,
                                                                       jstring, jstring);
jobjectArray Java_com_vandrel_util_prefs_RegistryPreferencesJni_getKeys(JNIEnv*, jobject, jint,
                                                                        jstring);
jobjectArray Java_com_vandrel_util_prefs_RegistryPreferencesJni_getKeysWithValue(JNIEnv*, jobject,
                                                                                 jint, jstring);
void Java_com_vandrel_util_prefs_RegistryPreferencesJni_createKey(JNIEnv*, jobject, jint, jstring,
                                                                  jobject);
void Java_com_vandrel_util_prefs_RegistryPreferencesJni_setIntValue(JNIEnv*, jobject, jint, jstring,
                                                                    jstring, jint);
void Java_com_vandrel_util_prefs_RegistryPreferencesJni_setStrValue(JNIEnv*, jobject, jint, jstring,
                                                                    jstring, jstring);
}

namespace {

// Hive numbers as the natives receive them. The casts carry the unsigned bit patterns into a
// signed jint.
const jint CURRENT_USER = static_cast<jint>(0x80000001u);
const jint LOCAL_MACHINE = static_cast<jint>(0x80000002u);

// The exception a call left pending, taken out of the VM.
struct PendingException {
    // The class name in dotted form, as Class.getName gives it, narrowed to UTF-8 so it can be
    // compared with plain literals.
    std::string className;
    // Empty both when no exception was pending and when the exception's message was null.
    std::wstring message;
};

// The natives are called straight, with the process's VM; they ignore their second argument,
// so no class of KrelStd.jar has to be loaded. Each test runs in a local frame of its own.
class RegistryNativesInVmTest : public JavaVMTest {
protected:
    // One local frame of 64 references holds every string and array a test makes. TearDown pops
    // the frame so they are all freed together.
    void SetUp() override {
        JavaVMTest::SetUp();
        jni = env.get();
        ASSERT_EQ(jni->PushLocalFrame(64), 0);
    }

    // Read-only mode is switched off first, even when a test failed before it could do so, so that
    // the machine hive accepts writes in later tests.
    void TearDown() override {
        krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, false);
        // jni is still null if SetUp stopped before taking the environment. In that case neither
        // the pop nor the base TearDown runs.
        if (jni != nullptr) {
            jni->PopLocalFrame(nullptr);
            JavaVMTest::TearDown();
        }
    }

    // Turns wide text into the UTF-16 units a Java string holds. Because the length is passed
    // explicitly, embedded NUL characters survive into the Java string.
    jstring javaText(const std::wstring& text) {
        const std::u16string units = krel_platform::wideToUtf16(text);
        return jni->NewString(reinterpret_cast<const jchar*>(units.data()),
                              static_cast<jsize>(units.size()));
    }

    // The reverse of javaText: copies all of the string's UTF-16 units into a buffer of the same
    // length, then widens them.
    std::wstring nativeText(jstring text) {
        const jsize length = jni->GetStringLength(text);
        std::u16string units(static_cast<size_t>(length), u'\0');
        jni->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
        return krel_platform::utf16ToWide(units);
    }

    // The pending exception's class and message, cleared; empty texts when none is pending.
    PendingException takeException() {
        PendingException pending;
        jthrowable thrown = jni->ExceptionOccurred();
        if (thrown == nullptr) {
            return pending;
        }
        // Cleared before any further call, because JNI allows only its exception functions while
        // an exception is pending.
        jni->ExceptionClear();
        jclass classClass = jni->FindClass("java/lang/Class");
        // Class.getName is called on the thrown object's own class, so a subclass reports its own
        // name and not Throwable.
        auto name = static_cast<jstring>(
            jni->CallObjectMethod(jni->GetObjectClass(thrown),
                                  jni->GetMethodID(classClass, "getName", "()Ljava/lang/String;")));
        // Neither lookup may throw. If one did, the exception would stay pending into the next
        // reading.
        EXPECT_FALSE(jni->ExceptionCheck());
        jclass throwable = jni->FindClass("java/lang/Throwable");
        auto message = static_cast<jstring>(jni->CallObjectMethod(
            thrown, jni->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;")));
        EXPECT_FALSE(jni->ExceptionCheck());
        pending.className = krel_platform::wideToUtf8(nativeText(name));
        // getMessage may answer null, which is reported as empty text.
        pending.message = message != nullptr ? nativeText(message) : L"";
        return pending;
    }

    JNIEnv* jni = nullptr;
    const jobject natives = nullptr;
};

// The hive refuses writes before the call, so key creation is denied. The native turns that
// refusal into a SecurityException whose message carries the key and the system error.
TEST_F(RegistryNativesInVmTest, KeyCreationInARefusingMachineHiveRaisesSecurityException) {
    krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, true);
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_createKey(
        jni, natives, LOCAL_MACHINE, javaText(L"Software\\Refused"), nullptr);
    const PendingException pending = takeException();
    EXPECT_EQ(pending.className, "java.lang.SecurityException");
    EXPECT_EQ(pending.message,
              L"Create registry key <Software\\Refused> Access denied: <5:Access is denied.>.");
}

// The key is created while the hive still accepts writes. The later refusal therefore comes from
// the value write itself, not from a missing key.
TEST_F(RegistryNativesInVmTest, ValueWriteToARefusingMachineHiveRaisesSecurityException) {
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_createKey(
        jni, natives, LOCAL_MACHINE, javaText(L"Software\\Existing"), nullptr);
    // An empty class name means nothing was pending, so the creation succeeded.
    ASSERT_EQ(takeException().className, "");
    krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, true);
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_setIntValue(
        jni, natives, LOCAL_MACHINE, javaText(L"Software\\Existing"), javaText(L"v"), 1);
    EXPECT_EQ(takeException().className, "java.lang.SecurityException");
}

// A failed read must still return the caller's default, not zero, alongside the pending exception.
// The second call fails on an empty name instead of on a missing key.
TEST_F(RegistryNativesInVmTest, FailedIntReadAnswersTheDefault) {
    const jint missing = Java_com_vandrel_util_prefs_RegistryPreferencesJni_getIntValue(
        jni, natives, CURRENT_USER, javaText(L"Software\\Missing"), javaText(L"value"), 7);
    EXPECT_EQ(takeException().className, "java.lang.Exception");
    EXPECT_EQ(missing, 7);
    const jint emptyKey = Java_com_vandrel_util_prefs_RegistryPreferencesJni_getIntValue(
        jni, natives, CURRENT_USER, javaText(L"Software\\Missing"), javaText(L""), -3);
    EXPECT_EQ(takeException().message, L"Key is empty.");
    EXPECT_EQ(emptyKey, -3);
}

// A failed text read returns a zero-length Java string rather than null, both for a missing key
// and for an empty parent key.
TEST_F(RegistryNativesInVmTest, FailedTextReadAnswersEmptyTextNotNull) {
    jstring missing = Java_com_vandrel_util_prefs_RegistryPreferencesJni_getStrValue(
        jni, natives, CURRENT_USER, javaText(L"Software\\Missing"), javaText(L"value"));
    EXPECT_EQ(takeException().className, "java.lang.Exception");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(jni->GetStringLength(missing), 0);
    jstring emptyParent = Java_com_vandrel_util_prefs_RegistryPreferencesJni_getStrValue(
        jni, natives, CURRENT_USER, javaText(L""), javaText(L"value"));
    EXPECT_EQ(takeException().message, L"Parent key is empty.");
    ASSERT_NE(emptyParent, nullptr);
    EXPECT_EQ(jni->GetStringLength(emptyParent), 0);
}

// Both listings share one signature, so a single loop runs the missing-key and empty-key cases
// against each of them.
TEST_F(RegistryNativesInVmTest, FailedListingsAnswerAnEmptyArrayNotNull) {
    using Listing = jobjectArray (*)(JNIEnv*, jobject, jint, jstring);
    for (Listing list : {&Java_com_vandrel_util_prefs_RegistryPreferencesJni_getKeys,
                         &Java_com_vandrel_util_prefs_RegistryPreferencesJni_getKeysWithValue}) {
        jobjectArray missing = list(jni, natives, CURRENT_USER, javaText(L"Software\\Missing"));
        EXPECT_EQ(takeException().className, "java.lang.Exception");
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(jni->GetArrayLength(missing), 0);
        jobjectArray emptyKey = list(jni, natives, CURRENT_USER, javaText(L""));
        EXPECT_EQ(takeException().message, L"Key is empty.");
        ASSERT_NE(emptyKey, nullptr);
        EXPECT_EQ(jni->GetArrayLength(emptyKey), 0);
    }
}

TEST_F(RegistryNativesInVmTest, KeyHoldingNulIsRefusedAndNoKeyIsCreatedUnderTheCutName) {
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_createKey(
        jni, natives, CURRENT_USER, javaText(std::wstring(L"Software\\Nul\0hidden", 19)), nullptr);
    const PendingException pending = takeException();
    EXPECT_EQ(pending.className, "java.lang.IllegalArgumentException");
    EXPECT_EQ(pending.message, L"Key holds a NUL character.");
    HKEY key = nullptr;
    // ERROR_FILE_NOT_FOUND shows that the cut name was never created.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nul", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// A NUL in the value name, in the value text or in the parent key is each refused with its own
// message. Afterwards the key must still hold nothing.
TEST_F(RegistryNativesInVmTest, ValueNameOrTextHoldingNulIsRefusedAndNothingIsWritten) {
    const std::wstring parent = L"Software\\NulValues";
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_createKey(jni, natives, CURRENT_USER,
                                                                 javaText(parent), nullptr);
    ASSERT_EQ(takeException().className, "");
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_setStrValue(
        jni, natives, CURRENT_USER, javaText(parent), javaText(std::wstring(L"a\0b", 3)),
        javaText(L"x"));
    EXPECT_EQ(takeException().message, L"Key holds a NUL character.");
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_setStrValue(
        jni, natives, CURRENT_USER, javaText(parent), javaText(L"a"),
        javaText(std::wstring(L"x\0y", 3)));
    EXPECT_EQ(takeException().message, L"Value holds a NUL character.");
    Java_com_vandrel_util_prefs_RegistryPreferencesJni_setIntValue(
        jni, natives, CURRENT_USER, javaText(std::wstring(L"Software\0x", 10)), javaText(L"a"), 1);
    EXPECT_EQ(takeException().message, L"Parent key holds a NUL character.");
    // An empty listing shows that none of the three refused writes reached the key.
    jobjectArray written = Java_com_vandrel_util_prefs_RegistryPreferencesJni_getKeysWithValue(
        jni, natives, CURRENT_USER, javaText(parent));
    ASSERT_EQ(takeException().className, "");
    EXPECT_EQ(jni->GetArrayLength(written), 0);
}

// The frame of the registry natives, run with work that throws what the registry never does.
class RegistryNativeFrameTest : public RegistryNativesInVmTest {
protected:
    // Runs a native of int result whose guarded work throws; answers what the native answered.
    jint runThrowing(const std::function<void()>& work) {
        // The body's guarded block answers 1 only when work returns normally. The fallback answers
        // -1, so a result of -1 shows the native gave up and answered through the fallback.
        return krel_std_internal::runRegistryNative<jint>(
            jni, KREL_NATIVE_SITE(L"frameTest"),
            [&](krel_std_internal::RegistryNativeFrame& frame) {
                return frame.guarded([&] {
                    work();
                    return 1;
                });
            },
            [] { return -1; });
    }
};

// Each library exception is paired with the Java class it must become, and the message must pass
// through unchanged. Both runtime kinds become RuntimeException, and both
// KrelObjectNotFoundException and KrelException become plain Exception.
TEST_F(RegistryNativeFrameTest, HandlersMapEachLibraryExceptionByItsFirstMatch) {
    const struct {
        std::function<void()> work;
        const char* javaClass;
    } cases[] = {
        {[] { throw krel_std::KrelIllegalArgumentException(L"m"); },
         "java.lang.IllegalArgumentException"},
        {[] { throw krel_std::KrelIllegalStateException(L"m"); },
         "java.lang.IllegalStateException"},
        {[] { throw krel_std::KrelAccessException(L"m"); }, "java.lang.SecurityException"},
        {[] { throw krel_std::KrelUnknownException(L"m"); }, "java.lang.RuntimeException"},
        {[] { throw krel_std::KrelRuntimeException(L"m"); }, "java.lang.RuntimeException"},
        {[] { throw krel_std::KrelObjectNotFoundException(L"m"); }, "java.lang.Exception"},
        {[] { throw krel_std::KrelException(L"m"); }, "java.lang.Exception"},
    };
    for (const auto& each : cases) {
        // -1 comes from the fallback, so the guarded work did not complete.
        EXPECT_EQ(runThrowing(each.work), -1);
        const PendingException pending = takeException();
        EXPECT_EQ(pending.className, each.javaClass);
        EXPECT_EQ(pending.message, L"m");
    }
}

// An exception from outside the library does not keep its own text. It becomes a RuntimeException
// with a fixed message.
TEST_F(RegistryNativeFrameTest, ForeignExceptionInTheGuardedBlockIsAnUnknownError) {
    EXPECT_EQ(runThrowing([] { throw std::runtime_error("foreign"); }), -1);
    const PendingException pending = takeException();
    EXPECT_EQ(pending.className, "java.lang.RuntimeException");
    EXPECT_EQ(pending.message, L"Unknown error encountered.");
}

// Thrown by the body itself, outside guarded, even an access error is not mapped to
// SecurityException. The frame still catches it and reports an unknown error, so the C++ exception
// never leaves the native.
TEST_F(RegistryNativeFrameTest, ExceptionOutsideTheGuardedBlockNeverLeavesTheNative) {
    const jint answer = krel_std_internal::runRegistryNative<jint>(
        jni, KREL_NATIVE_SITE(L"frameTest"),
        [](krel_std_internal::RegistryNativeFrame&) -> jint {
            throw krel_std::KrelAccessException(L"outside");
        },
        [] { return -1; });
    EXPECT_EQ(answer, -1);
    const PendingException pending = takeException();
    EXPECT_EQ(pending.className, "java.lang.RuntimeException");
    EXPECT_EQ(pending.message, L"Unknown error encountered.");
}

} // namespace
