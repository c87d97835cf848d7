/*
 * Lets listeners hear about changes to files in one watched directory. The public calls take the
 * monitor's lock and pass on to a FileMonitorImpl, whose own thread reports each watchdog event
 * back through the notify methods. Listener calls run on a copy of the list with no lock held, and
 * a listener whose guarded call fails is dropped. Destruction closes the engine first, waiting for
 * its thread, so no event reaches a monitor whose members are already gone.
 */
#include "file/FileMonitor.h"

#include <algorithm>

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "file/FileMonitorImpl.h"
#include "internal/GuardedCall.h"
#include "thread/AutoLock.h"

namespace krel_std {

FileMonitor::FileMonitor() : impl(new krel_std_internal::FileMonitorImpl(*this)) {}

// If setDirectory throws, for instance because the directory does not exist, the delegated
// constructor has already finished, so the destructor runs and closes the engine.
FileMonitor::FileMonitor(const File& directory) : FileMonitor() {
    setDirectory(directory);
}

FileMonitor::~FileMonitor() {
    // The thread may call this monitor until it has ended, so it ends before any member goes.
    impl->close();
    impl.reset();
}

std::wstring FileMonitor::toString() const {
    return L"FileMonitor{}";
}

void FileMonitor::setDirectory(const File& directory) {
    AutoLock<Lock> guard(lock);
    impl->setDirectory(directory);
}

std::wstring FileMonitor::getDirectory() const {
    AutoLock<Lock> guard(lock);
    return impl->getDirectory();
}

void FileMonitor::addFile(const std::wstring& filename) {
    AutoLock<Lock> guard(lock);
    // An empty name is checked first; then File::assertFilenameIsValid refuses '/' or '\\' and
    // names that end in '.' or whitespace.
    ErrorUtils::isEmptyEx(filename, L"krel_std::FileMonitor::addFile", L"filename");
    File::assertFilenameIsValid(filename);
    impl->addFile(filename);
}

void FileMonitor::removeFile(const std::wstring& filename) {
    AutoLock<Lock> guard(lock);
    impl->removeFile(filename);
}

void FileMonitor::clearFileList() {
    AutoLock<Lock> guard(lock);
    impl->clearFileList();
}

void FileMonitor::startMonitoring() {
    AutoLock<Lock> guard(lock);
    impl->startMonitoring();
}

void FileMonitor::stopMonitoring() {
    AutoLock<Lock> guard(lock);
    impl->stopMonitoring();
}

void FileMonitor::addListener(const boost::shared_ptr<FileEventListener>& listener) {
    AutoLock<Lock> guard(lock);
    // A listener already in the list (same pointer) is not added again, so each one is called once
    // per event.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
}

void FileMonitor::removeListener(const boost::shared_ptr<FileEventListener>& listener) {
    AutoLock<Lock> guard(lock);
    // Removes every entry equal to listener; an absent one changes nothing.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void FileMonitor::notifyFileDeleted(const std::wstring& directory, const std::wstring& fileName) {
    notify(&FileEventListener::onFileDeleted, directory, fileName);
}

void FileMonitor::notifyFileCreated(const std::wstring& directory, const std::wstring& fileName) {
    notify(&FileEventListener::onFileCreated, directory, fileName);
}

void FileMonitor::notifyFileAttributeChange(const std::wstring& directory,
                                            const std::wstring& fileName) {
    notify(&FileEventListener::onFileAttributeChange, directory, fileName);
}

void FileMonitor::notifyFileSizeChange(const std::wstring& directory,
                                       const std::wstring& fileName) {
    notify(&FileEventListener::onFileSizeChange, directory, fileName);
}

void FileMonitor::notifyFileLastWriteTimeChange(const std::wstring& directory,
                                                const std::wstring& fileName) {
    notify(&FileEventListener::onFileLastWriteTimeChange, directory, fileName);
}

void FileMonitor::notify(Handler handler, const std::wstring& directory,
                         const std::wstring& fileName) {
    // The list is copied under the lock and the listeners are called without it, so a listener
    // that adds or removes listeners does not change the loop in progress.
    ListenerList current;
    {
        AutoLock<Lock> guard(lock);
        current = listeners;
    }
    for (const boost::shared_ptr<FileEventListener>& listener : current) {
        const bool called = krel_std_internal::callGuarded(
            L"krel_std::FileMonitor::notify",
            [&listener] {
                std::wstring call;
                StringUtils::sprintfStringAppend(call, L"Listener(%p), now removed from the list,",
                                                 static_cast<const void*>(listener.get()));
                return call;
            },
            [&] { ((*listener).*handler)(directory, fileName); });
        // The listener is removed only after its call returns and outside the lock; later events
        // skip it.
        if (!called) {
            removeListener(listener);
        }
    }
}

} // namespace krel_std
