/*
 * Implements the Windows registry calls on the store's hives. Each call resolves its key argument
 * into a KeyReference: either a predefined root, which takes its hive from the store with every
 * right, or a handle whose object is a RegistryKey of a current hive. It then checks the handle's
 * access and passes the work to the hive. New keys are handed out as handles sharing the base's
 * hive. Most calls keep thread cancellation off throughout; RegQueryValueExW leaves it on for an
 * answer the hive remembers.
 */
#include "platform/WinReg.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <typeinfo>

#include "platform/WinHandles.h"
#include "platform/base/CancellationOff.h"
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/RegistryName.h"
#include "platform/registry/RegistryNotifier.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryValueBuffer.h"
#include "platform/registry/WinRegForTesting.h"
#include "platform/sync/KernelEvent.h"

using krel_platform::CancellationOff;
using krel_platform::KernelObject;
using krel_platform::RegistryHive;
using krel_platform::RegistryKey;
using krel_platform::RegistryName;
using krel_platform::RegistryStore;
using krel_platform::RegistryValueBuffer;

namespace {

// Generic rights mean what Windows maps them to for keys.
constexpr DWORD GENERIC_READ_RIGHT = 0x80000000u;
constexpr DWORD GENERIC_WRITE_RIGHT = 0x40000000u;
constexpr DWORD GENERIC_ALL_RIGHT = 0x10000000u;
constexpr DWORD MAXIMUM_ALLOWED_RIGHT = 0x02000000u;

// The desired bits are kept, and the key rights for each generic right are added: GENERIC_READ
// gives the desired bits plus KEY_READ, and GENERIC_ALL or MAXIMUM_ALLOWED gives KEY_ALL_ACCESS.
DWORD keyAccessOf(REGSAM desired) {
    DWORD access = desired;
    if ((desired & GENERIC_READ_RIGHT) != 0) {
        access |= KEY_READ;
    }
    if ((desired & GENERIC_WRITE_RIGHT) != 0) {
        access |= KEY_WRITE;
    }
    if ((desired & (GENERIC_ALL_RIGHT | MAXIMUM_ALLOWED_RIGHT)) != 0) {
        access |= KEY_ALL_ACCESS;
    }
    return access;
}

// What a key argument names: a key of a current hive with the handle's access. The handle's
// object, held while the reference lives, keeps its hive; a predefined root holds its hive here.
struct KeyReference {
    // Keeps the handle's object alive while the reference is in use, so object stays valid.
    std::shared_ptr<KernelObject> held;
    RegistryKey* object = nullptr;
    // Set only for a predefined root, so the hive the store answered is held until the call ends.
    std::shared_ptr<RegistryHive> root;
    RegistryHive* hive = nullptr;
    int64_t key = 0;
    DWORD access = 0;

    // A handle's object's hive, or for a root the one held in root; new handles and notification
    // registrations take their hive from here.
    const std::shared_ptr<RegistryHive>& sharedHive() const {
        return object != nullptr ? object->getHive() : root;
    }
};

// A predefined root is known by the low 32 bits of its value; the other roots and handles
// that are not keys of the current store are invalid.
LSTATUS resolve(HKEY key, KeyReference& reference) {
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    // A root whose hive cannot be opened fails with the open's status; a root that resolves gets
    // the root key and every right.
    if (low == 0x80000001u || low == 0x80000002u) {
        LSTATUS status = ERROR_SUCCESS;
        reference.root = RegistryStore::instance().hive(
            low == 0x80000001u ? RegistryStore::currentUser : RegistryStore::localMachine, status);
        if (reference.root == nullptr) {
            return status;
        }
        reference.hive = reference.root.get();
        reference.key = RegistryHive::ROOT_KEY;
        reference.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    reference.held = krel_platform::referenceHandle(key);
    const KernelObject* const held = reference.held.get();
    // The type must be exactly RegistryKey, so a closed handle or any other kind of object is
    // ERROR_INVALID_HANDLE.
    if (held == nullptr || typeid(*held) != typeid(RegistryKey)) {
        return ERROR_INVALID_HANDLE;
    }
    auto* object = static_cast<RegistryKey*>(reference.held.get());
    // A handle opened before the store was reopened names a hive the store no longer keeps, and is
    // refused.
    if (!RegistryStore::instance().isCurrent(object->getHive().get())) {
        return ERROR_INVALID_HANDLE;
    }
    reference.hive = object->getHive().get();
    reference.key = object->getKey();
    reference.access = object->getAccess();
    reference.object = object;
    return ERROR_SUCCESS;
}

// Resolves the key and checks that its handle grants the access.
LSTATUS resolve(HKEY key, DWORD needed, KeyReference& reference) {
    if (LSTATUS status = resolve(key, reference)) {
        return status;
    }
    // Every bit of needed must be granted: an access holding only KEY_QUERY_VALUE fails a
    // KEY_SET_VALUE need.
    return (reference.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Resolves the key and splits the path of the subkey below it.
LSTATUS resolvePath(HKEY key, LPCWSTR subKey, KeyReference& base, std::vector<RegistryName>& path) {
    // No right is checked on the base key here.
    if (LSTATUS status = resolve(key, base)) {
        return status;
    }
    return RegistryName::splitPath(subKey, path);
}

// Resolves the key with the access needed and reads the name of one of its values.
LSTATUS resolveValue(HKEY key, DWORD needed, LPCWSTR valueName, KeyReference& reference,
                     RegistryName& name) {
    if (LSTATUS status = resolve(key, needed, reference)) {
        return status;
    }
    return RegistryName::fromValueName(valueName, name);
}

HKEY insertKey(const KeyReference& base, int64_t key, REGSAM desired) {
    // The new handle's access comes from the desired rights as keyAccessOf maps them, not from the
    // base's access.
    return reinterpret_cast<HKEY>(krel_platform::insertHandle(
        std::make_shared<RegistryKey>(base.sharedHive(), key, keyAccessOf(desired))));
}

bool isPredefined(HKEY key) {
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    // Any value whose low 32 bits fall in this range counts as predefined, although resolve serves
    // only two of them.
    return low >= 0x80000000u && low <= 0x80000006u;
}

// Copies the name into the caller's buffer of capacity characters (its terminator included):
// ERROR_MORE_DATA with the name truncated, and terminated, when it does not fit. length
// receives the number of characters written before the terminator.
LSTATUS deliverName(const std::wstring& name, LPWSTR buffer, LPDWORD length) {
    const DWORD capacity = *length;
    // A zero capacity has no room even for the terminator, and length is left as it was.
    if (capacity == 0) {
        return ERROR_MORE_DATA;
    }
    // For "abc" with capacity 3, this writes "ab" and its terminator, sets length to 2 and answers
    // ERROR_MORE_DATA.
    const size_t written = std::min<size_t>(name.size(), capacity - 1);
    std::wmemcpy(buffer, name.data(), written);
    buffer[written] = L'\0';
    *length = static_cast<DWORD>(written);
    return written == name.size() ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM samDesired, PHKEY result) {
    CancellationOff cancellationOff;
    // result is cleared before anything can fail, so every failure leaves a null handle.
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyReference base;
    int64_t opened = 0;
    // Opening needs no right on the base handle; the new handle gets the rights asked for.
    LSTATUS status = resolve(key, base);
    if (status == ERROR_SUCCESS) {
        status = base.hive->openKey(base.key, subKey, opened);
    }
    if (status == ERROR_SUCCESS) {
        *result = insertKey(base, opened, samDesired);
    }
    return status;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    CancellationOff cancellationOff;
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyReference base;
    int64_t opened = 0;
    bool created = false;
    LSTATUS status = resolve(key, base);
    if (status == ERROR_SUCCESS) {
        // The base handle's create right is passed along for the hive to apply.
        status = base.hive->createKey(base.key, subKey, (base.access & KEY_CREATE_SUB_KEY) != 0,
                                      opened, created);
    }
    if (status == ERROR_SUCCESS) {
        *result = insertKey(base, opened, samDesired);
        // The disposition is optional and is written only on success.
        if (disposition != nullptr) {
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
    }
    return status;
}

// Closing a predefined root does nothing, as on Windows.
LSTATUS RegCloseKey(HKEY key) {
    CancellationOff cancellationOff;
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    // The two served roots close as a no-op; any other handle must be a RegistryKey, so an event
    // or another kind of handle is never removed through this call.
    if (low == 0x80000001u || low == 0x80000002u) {
        return ERROR_SUCCESS;
    }
    if (krel_platform::referenceHandleAs<RegistryKey>(key) == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    return krel_platform::removeHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// A value of an opened key that the hive remembers under its write version now is answered
// with no cancellation point on the way, so the thread's cancellation state is left alone.
// Everything else runs with it off: a predefined root (whose hive may be opened first), the
// database read, and the release of what a failed resolution held. A key whose last
// reference goes after a remembered answer turns it off itself.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    // data without dataSize has no capacity to read.
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    const RegistryValueBuffer buffer(type, data, dataSize);
    std::optional<CancellationOff> cancellationOff;
    KeyReference reference;
    // A root may open its hive inside resolve, so cancellation goes off before it.
    if (isPredefined(key)) {
        cancellationOff.emplace();
    }
    LSTATUS status = resolve(key, KEY_QUERY_VALUE, reference);
    // The remembered answer is tried only for a handle, whose resolution left cancellation as it
    // was; on a hit, status holds the hive's answer.
    if (status == ERROR_SUCCESS && !cancellationOff &&
        reference.hive->answerRemembered(reference.key, valueName, buffer, status)) {
        return status;
    }
    // Cancellation goes off before the database read. reference is declared after cancellationOff,
    // so a failed reference is released first, while cancellation is still off.
    if (!cancellationOff) {
        cancellationOff.emplace();
    }
    return status == ERROR_SUCCESS ? reference.hive->queryValue(reference.key, valueName, buffer)
                                   : status;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    CancellationOff cancellationOff;
    // Null data is accepted only with a zero size.
    if (data == nullptr && dataSize != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyReference reference;
    RegistryName name;
    // The value name is read only after the key resolves with KEY_SET_VALUE.
    LSTATUS status = resolveValue(key, KEY_SET_VALUE, valueName, reference, name);
    if (status == ERROR_SUCCESS) {
        status = reference.hive->setValue(reference.key, name, type, data, dataSize);
    }
    return status;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    CancellationOff cancellationOff;
    KeyReference reference;
    RegistryName name;
    LSTATUS status = resolveValue(key, KEY_SET_VALUE, valueName, reference, name);
    if (status == ERROR_SUCCESS) {
        status = reference.hive->deleteValue(reference.key, name);
    }
    return status;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD keyClassLength, PFILETIME lastWriteTime) {
    CancellationOff cancellationOff;
    if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
        (keyClass != nullptr && keyClassLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyReference reference;
    std::wstring found;
    LSTATUS status = resolve(key, KEY_ENUMERATE_SUB_KEYS, reference);
    if (status == ERROR_SUCCESS) {
        // A handle passes its own subkey cursor to the hive; a root passes none.
        status = reference.hive->enumKey(
            reference.key, index,
            reference.object != nullptr ? &reference.object->subkeyCursor() : nullptr, found);
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The class is always reported empty, and is terminated only when its buffer has room; the
    // last write time is always zero.
    if (keyClass != nullptr && *keyClassLength > 0) {
        keyClass[0] = L'\0';
    }
    if (keyClassLength != nullptr) {
        *keyClassLength = 0;
    }
    if (lastWriteTime != nullptr) {
        *lastWriteTime = FILETIME{0, 0};
    }
    // The name is delivered last, so a name too long for its buffer still leaves the class and
    // time filled.
    return deliverName(found, name, nameLength);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    CancellationOff cancellationOff;
    if (valueName == nullptr || valueNameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyReference reference;
    std::wstring found;
    LSTATUS status = resolve(key, KEY_QUERY_VALUE, reference);
    if (status == ERROR_SUCCESS) {
        // A handle passes its own value cursor; a root passes none.
        status = reference.hive->enumValue(
            reference.key, index,
            reference.object != nullptr ? &reference.object->valueCursor() : nullptr, found,
            RegistryValueBuffer(type, data, dataSize));
    }
    // ERROR_MORE_DATA from the data still delivers the name, and it stays the answer even when the
    // name fits.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
        return status;
    }
    const LSTATUS named = deliverName(found, valueName, valueNameLength);
    return status == ERROR_SUCCESS ? named : status;
}

LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey) {
    CancellationOff cancellationOff;
    KeyReference base;
    std::vector<RegistryName> path;
    LSTATUS status = resolvePath(key, subKey, base, path);
    // An empty path on a predefined root names the root key itself, which is refused here.
    if (status == ERROR_SUCCESS && path.empty() && isPredefined(key)) {
        status = ERROR_ACCESS_DENIED;
    }
    if (status == ERROR_SUCCESS) {
        status = base.hive->deleteTree(base.key, path);
    }
    return status;
}

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter, HANDLE event,
                                BOOL asynchronous) {
    CancellationOff cancellationOff;
    // Only one form is accepted: the key alone, asynchronous, and a filter of exactly
    // REG_NOTIFY_CHANGE_LAST_SET, optionally with REG_NOTIFY_THREAD_AGNOSTIC beside it.
    if (watchSubtree != FALSE || asynchronous == FALSE ||
        (notifyFilter & ~static_cast<DWORD>(REG_NOTIFY_THREAD_AGNOSTIC)) !=
            static_cast<DWORD>(REG_NOTIFY_CHANGE_LAST_SET)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyReference reference;
    LSTATUS status = resolve(key, KEY_NOTIFY, reference);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The event handle must name a KernelEvent.
    auto signalled = krel_platform::referenceHandleAs<krel_platform::KernelEvent>(event);
    if (signalled == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    int64_t counter = 0;
    // The counter read now is the baseline the registration is compared against later.
    if ((status = reference.hive->changeCounter(reference.key, counter)) != ERROR_SUCCESS) {
        return status;
    }
    // The owner is the handle's object, or null for a root, so closing the handle can end the
    // registration; a notifier thread that could not start is reported as ERROR_NOT_ENOUGH_MEMORY.
    return krel_platform::RegistryNotifier::instance().arm(reference.sharedHive(), reference.key,
                                                           counter, signalled, reference.object)
               ? ERROR_SUCCESS
               : ERROR_NOT_ENOUGH_MEMORY;
}

namespace krel_platform {

std::string registryHiveDirectory(HKEY root) {
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root));
    // Every root other than the user's gives the machine's directory.
    return RegistryStore::directoryOf(low == 0x80000001u ? RegistryStore::currentUser
                                                         : RegistryStore::localMachine);
}

void setRegistryHiveReadOnlyForTesting(HKEY root, bool readOnly) {
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root));
    // Any other root is ignored.
    if (low == 0x80000001u || low == 0x80000002u) {
        RegistryStore::instance().setForcedReadOnly(
            low == 0x80000001u ? RegistryStore::currentUser : RegistryStore::localMachine,
            readOnly);
    }
}

void reopenRegistryStoreForTesting() {
    // Handles made before this call stop resolving, and armed notifications are dropped without a
    // signal.
    RegistryStore::instance().reopen();
}

} // namespace krel_platform
