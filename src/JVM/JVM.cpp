/*
 * Loads a Java runtime library into the process, creates a JavaVM through the library's
 * JNI_CreateJavaVM export and keeps it in one process-wide JVM instance guarded by a lock. A VM
 * created elsewhere can be handed in through setJVM instead. Installed runtimes come from a
 * JavaSoft registry node, or from a platform search when that node is absent. Their version texts
 * are parsed into JVMVersion and the best one for a desired version is chosen by bestMatchedJVM.
 * getEnv gives each thread a JNIEnv, attaching the thread when it is not attached and detaching it
 * when the last owner of the returned pointer releases it.
 */
#include "jni/JVM.h"

#include <sstream>

#include "JVM/JVMBestMatch.h"
#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/FaultTranslator.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "file/File.h"
#include "library/KrelLibrary.h"
#include "pattern/Singleton.h"
#include "platform/JavaRuntimes.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "prefs/Preferences.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

using krel_std_internal::FaultTranslator;

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);

const wchar_t* const JAVA_SOFT_PATH = L"SOFTWARE\\JavaSoft\\Java Runtime Environment";

// One piece of a version text as a number: leading blanks skipped, reading up to the first
// character that is not part of a number; 0 when no number is there.
int32_t versionNumber(const std::wstring& piece) {
    std::wistringstream stream(piece);
    int32_t number = 0;
    stream >> number;
    return stream.fail() ? 0 : number;
}

// Cuts `rest` at the first of `separators`: answers the part before it and leaves the part
// after it in `rest`; without a separator answers all of `rest` and empties it. `found` tells
// which separator was met (0 for none).
std::wstring cutAt(std::wstring& rest, const wchar_t* separators, wchar_t& found) {
    // For example, rest "0_25-b01" with separators "_-" sets found to '_', answers "0" and leaves
    // "25-b01".
    const std::wstring::size_type at = rest.find_first_of(separators);
    if (at == std::wstring::npos) {
        found = 0;
        std::wstring all;
        // The swap hands back all of rest and leaves it empty in one step.
        all.swap(rest);
        return all;
    }
    found = rest[at];
    const std::wstring before = rest.substr(0, at);
    rest.erase(0, at + 1);
    return before;
}

// The runtimes found on the machine, as the registry would list them.
// The runtimes of the machine; none found is said on the debugger output with where the search
// looked and what a user sets to be found, whatever the trace threshold.
std::vector<JVM::JVMInfo> discoveredRuntimes() {
    std::vector<JVM::JVMInfo> runtimes;
    // Reached only when the registry lists nothing usable, as getInstalledJVMs decides.
    for (const krel_platform::JavaRuntime& runtime : krel_platform::findInstalledJavaRuntimes()) {
        runtimes.push_back({runtime.version, runtime.javaHome, runtime.runtimeLib});
    }
    if (runtimes.empty()) {
        const std::wstring line =
            L"KrelStd: no Java VM found: looked at " + krel_platform::describeJavaRuntimeSearch() +
            L"; set JAVA_HOME to a Java runtime's directory, or put its java on PATH\n";
        OutputDebugStringW(line.c_str());
    }
    return runtimes;
}

} // namespace

JVM::JVMVersion::JVMVersion() : major{0}, minor{0}, micro{0}, update{0} {}

bool JVM::JVMVersion::operator<(const JVMVersion& other) const {
    if (major != other.major) {
        return major < other.major;
    }
    if (minor != other.minor) {
        return minor < other.minor;
    }
    if (micro != other.micro) {
        return micro < other.micro;
    }
    if (update != other.update) {
        return update < other.update;
    }
    // Qualifiers are compared by UTF-16 code units, so the order does not depend on the width of
    // wchar_t.
    return krel_platform::wideToUtf16(qualifier) < krel_platform::wideToUtf16(other.qualifier);
}

void JVM::JNIEnvDetachDeleter::operator()(JNIEnv* env) const {
    if (env == nullptr) {
        return;
    }
    FaultTranslator::ActiveScope vmCall(false);
    JavaVM* vm = nullptr;
    // When the environment cannot name its VM, nothing is detached.
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) {
        return;
    }
    KREL_INTERNAL_DEBUG(L"krel_std::JVM::JNIEnvDetachDeleter::operator ()",
                        L"Detaching current thread from JVM.");
    // JNI detaches the calling thread, so the pointer's last owner has to release it on the thread
    // that attached.
    vm->DetachCurrentThread();
}

JVM::JVM() : jvm(nullptr), env(nullptr) {}

JVM::~JVM() {}

boost::shared_ptr<JVM>& JVM::instance() {
    // The handle is heap-allocated and never deleted, so static destruction at exit never runs its
    // destructor.
    static boost::shared_ptr<JVM>& handle = *new boost::shared_ptr<JVM>;
    return handle;
}

Lock& JVM::lock() {
    static Lock& guard = *new Lock;
    return guard;
}

boost::shared_ptr<JVM> JVM::getInstance() {
    // Answers a copy of the handle taken under the lock. It is empty until setJVM or loadJVM has
    // run.
    AutoLock<Lock> guard(lock());
    return instance();
}

JavaVM* JVM::getJVM() const {
    // The acquire load pairs with the release stores in setJVM and loadJVM.
    return jvm.load(std::memory_order_acquire);
}

bool JVM::setJVM(JavaVM* vm) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::JVM::setJVM", L"Begin. jvm=<%p>.", static_cast<void*>(vm));
    AutoLock<Lock> guard(lock());
    boost::shared_ptr<JVM>& handle = instance();
    if (!handle) {
        handle.reset(new JVM);
    }
    // Only the first VM is kept. A later call answers false and leaves the stored VM unchanged.
    if (handle->getJVM() != nullptr) {
        return false;
    }
    handle->jvm.store(vm, std::memory_order_release);
    return true;
}

boost::shared_ptr<JNIEnv> JVM::getEnv() const {
    JavaVM* vm = getJVM();
    if (vm == nullptr) {
        return boost::shared_ptr<JNIEnv>();
    }
    FaultTranslator::ActiveScope vmCall(false);
    void* threadEnv = nullptr;
    const jint answer = vm->GetEnv(&threadEnv, USE_JNI_VERSION);
    if (answer == JNI_OK) {
        // The thread was already attached, so a null_deleter leaves it attached when the pointer
        // is released.
        return boost::shared_ptr<JNIEnv>(static_cast<JNIEnv*>(threadEnv), null_deleter());
    }
    // Any other answer, such as a version the VM does not support, gives an empty pointer.
    if (answer != JNI_EDETACHED) {
        return boost::shared_ptr<JNIEnv>();
    }
    KREL_INTERNAL_DEBUG(L"krel_std::JVM::getEnv", L"Attaching current thread to JVM.");
    if (vm->AttachCurrentThread(&threadEnv, nullptr) != JNI_OK || threadEnv == nullptr) {
        return boost::shared_ptr<JNIEnv>();
    }
    // This thread was attached here, and the deleter detaches it when the last owner releases the
    // pointer.
    return boost::shared_ptr<JNIEnv>(static_cast<JNIEnv*>(threadEnv), JNIEnvDetachDeleter());
}

JVM::JVMVersion JVM::getJVMVersion(const std::wstring& version) {
    JVMVersion result;
    std::wstring rest = version;
    wchar_t separator = 0;
    // Tracing "1.8.0_25-b01": major 1, minor 8, micro 0, then update 25 because '_' came next, and
    // qualifier "b01". "1.8" stops after minor 8 because no separator follows it.
    result.major = versionNumber(cutAt(rest, L".", separator));
    if (separator == 0) {
        return result;
    }
    // "1." gives major 1 and nothing more.
    if (rest.empty()) {
        return result;
    }
    result.minor = versionNumber(cutAt(rest, L".", separator));
    if (separator == 0 || rest.empty()) {
        return result;
    }
    result.micro = versionNumber(cutAt(rest, L"_-", separator));
    if (separator == 0) {
        return result;
    }
    // A '-' after micro skips the update, so "1.8.0-ea" gives qualifier "ea" with update 0.
    if (separator == L'_') {
        result.update = versionNumber(cutAt(rest, L"-", separator));
        if (separator == 0) {
            return result;
        }
    }
    // Whatever follows the '-' is the qualifier; "1.8.0_25" has already returned above without
    // one.
    result.qualifier = rest;
    return result;
}

std::vector<JVM::JVMInfo> JVM::getInstalledJVMs() {
    std::vector<JVMInfo> installed;
    bool listed = false;
    try {
        const boost::shared_ptr<Preferences> root = Preferences::systemRoot();
        if (root->nodeExists(JAVA_SOFT_PATH)) {
            listed = true;
            const boost::shared_ptr<Preferences> javaSoft = root->node(JAVA_SOFT_PATH);
            // Each child's name is taken as the version text. A missing JavaHome or RuntimeLib
            // value reads as an empty string.
            for (const std::wstring& name : javaSoft->childrenNames()) {
                const boost::shared_ptr<Preferences> child = javaSoft->node(name);
                installed.push_back(
                    {name, child->get(L"JavaHome", L""), child->get(L"RuntimeLib", L"")});
            }
        }
    } catch (const KrelException& e) {
        KREL_INTERNAL_DEBUG(L"krel_std::JVM::getInstalledJVMs",
                            L"Unable to iterate installed JVMS: %ls", e.getMessage().c_str());
        // After a failure the registry still counts only if it already gave some entries;
        // otherwise the platform search is used.
        listed = listed && !installed.empty();
    }
    // A node that exists with no children answers an empty list without trying the platform
    // search.
    return listed ? installed : discoveredRuntimes();
}

JVM::JVMInfo JVM::getBestMatchedJVM(const std::wstring& desired) {
    return krel_std_internal::bestMatchedJVM(desired, getInstalledJVMs());
}

boost::shared_ptr<JVM> JVM::loadJVM(const std::wstring& version,
                                    const std::vector<std::wstring>& options) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::JVM::loadJVM", L"Begin. version=<%ls>.", version.c_str());
    // The lock is held while choosing the runtime and through the File overload, which takes the
    // lock again.
    AutoLock<Lock> guard(lock());
    ErrorUtils::isNotNullEx(instance(), L"krel_std::JVM::loadJVM", L"Instance");
    const JVMInfo info = getBestMatchedJVM(version);
    KREL_INTERNAL_DEBUG(L"krel_std::JVM::loadJVM", L"Using JVM Version: <%ls>.",
                        info.version.c_str());
    return loadJVM(File(info.runtimeLib), options);
}

boost::shared_ptr<JVM> JVM::loadJVM(const File& runtimeLib,
                                    const std::vector<std::wstring>& options) {
    const wchar_t* const where = L"krel_std::JVM::loadJVM";
    const std::wstring path = runtimeLib.getCanonicalPath();
    KREL_TRACE_SCOPE_ARGS(where, L"Begin. runtimeLib=<%ls>.", path.c_str());
    // These checks run before the lock is taken. A missing or unreadable file throws
    // KrelIllegalArgumentException.
    if (!runtimeLib.isFile() || !runtimeLib.canRead()) {
        throwLogged<KrelIllegalArgumentException>(where, L"Invalid file parameter.");
    }
    AutoLock<Lock> guard(lock());
    ErrorUtils::isNotNullEx(instance(), where, L"Instance");

    KREL_INTERNAL_TRACE(where, L"Load JVM Library.");
    const boost::shared_ptr<JVM> created(new JVM);
    // The new instance replaces the handle before loading starts, so a failure below leaves an
    // instance whose getJVM answers null.
    instance() = created;
    try {
        created->runtimeLibrary.reset(new KrelLibrary(runtimeLib));
    } catch (const KrelException& e) {
        KREL_INTERNAL_TRACE(where, L"Unable to load jvm <%ls>: <%ls>. ", path.c_str(),
                            e.getMessage().c_str());
        throwLogged<KrelIOException>(where, L"Unable to load JVM.", e);
    }

    KREL_INTERNAL_TRACE(where, L"Load JNI_CreateJavaVM symbol.");
    CreateJavaVMFunction createJavaVM = nullptr;
    try {
        createJavaVM =
            created->runtimeLibrary->getSymbol<CreateJavaVMFunction>(L"JNI_CreateJavaVM");
    } catch (const KrelException& e) {
        KREL_INTERNAL_TRACE(where, L"Unable to load JNI_CreateJavaVM symbol: <%ls>.",
                            e.getMessage().c_str());
        throwLogged<KrelIOException>(where, L"Unable to load JVM", e);
    }

    // The option texts live in these copies until the VM has read them.
    KREL_INTERNAL_TRACE(where, L"Initializing JVM Options.");
    std::vector<std::string> optionTexts;
    optionTexts.reserve(options.size());
    for (const std::wstring& option : options) {
        KREL_INTERNAL_TRACE(where, L"Adding option: <%ls>.", option.c_str());
        optionTexts.push_back(krel_platform::wideToUtf8(option));
    }
    std::vector<JavaVMOption> vmOptions(optionTexts.size());
    for (size_t index = 0; index < optionTexts.size(); ++index) {
        // This points into optionTexts, which is never resized after this, so every pointer stays
        // valid through createJavaVM.
        vmOptions[index].optionString = &optionTexts[index][0];
        vmOptions[index].extraInfo = nullptr;
    }

    KREL_INTERNAL_TRACE(where, L"Initializing args.");
    JavaVMInitArgs arguments;
    arguments.version = USE_JNI_VERSION;
    arguments.nOptions = static_cast<jint>(vmOptions.size());
    arguments.options = vmOptions.empty() ? nullptr : vmOptions.data();
    // Under JNI, unrecognised options are then skipped instead of failing creation.
    arguments.ignoreUnrecognized = JNI_TRUE;

    JavaVM* vm = nullptr;
    void* creatorEnv = nullptr;
    jint answer = 0;
    {
        FaultTranslator::ActiveScope vmCall(false);
        answer = createJavaVM(&vm, &creatorEnv, &arguments);
    }
    // JNI reports failure with a negative code, and that code is passed on to the exception.
    if (answer < 0) {
        throwLogged<KrelIOException>(where, L"Unable to create Java Virtual Machine.", answer);
    }
    // This environment belongs to the thread that created the VM.
    created->env = static_cast<JNIEnv*>(creatorEnv);
    created->jvm.store(vm, std::memory_order_release);
    KREL_INTERNAL_DEBUG(where, L"JVM loaded successfully.");
    return instance();
}

} // namespace krel_std
