/*
 * Ties a KrelRegistry's lock and one open key to an object's lifetime. The constructor takes the
 * lock and opens the key, and it releases the lock if the open throws. The destructor closes the
 * key, logs any failure without throwing, and then unlocks. createKey makes and closes a key under
 * the same lock.
 */
#include "prefs/AutoCloseRegistry.h"

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelException.h"
#include "platform/base/CancellationOff.h"
#include "system/KrelRegistry.h"
#include "thread/AutoLock.h"

namespace krel_std {

AutoCloseRegistry::AutoCloseRegistry(KrelRegistry& registry, HKEY root, const std::wstring& path,
                                     REGSAM access)
    : registry(&registry) {
    registry.lock.lock();
    try {
        registry.openKey(root, path, access);
    } catch (...) {
        // The lock is released before rethrowing, because no destructor runs for a constructor
        // that throws.
        registry.lock.unlock();
        throw;
    }
}

AutoCloseRegistry::~AutoCloseRegistry() {
    const wchar_t* const context = L"krel_std::AutoCloseRegistry::~AutoCloseRegistry";
    krel_platform::CancellationOff cancellationOff;
    try {
        registry->closeKey();
    } catch (const KrelException& exception) {
        KREL_INTERNAL_DEBUG(context, L"Close failed: <%ls>.", exception.getMessage().c_str());
    } catch (...) {
        KREL_INTERNAL_DEBUG(context, L"Close failed.");
    }
    // Reached even when the close fails, since those exceptions are caught above.
    registry->lock.unlock();
}

HKEY AutoCloseRegistry::getHandle() const {
    return registry->registryHandle;
}

void AutoCloseRegistry::createKey(KrelRegistry& registry, HKEY root, const std::wstring& path,
                                  REGSAM access, DWORD options) {
    AutoLock<Lock> guard(registry.lock);
    bool alreadyExists = false;
    // Whether the key already existed is not used; the key is closed at once.
    registry.createKey(alreadyExists, root, path, access, options);
    registry.closeKey();
}

} // namespace krel_std
