/*
 * Exposes a read-write lock whose every operation passes straight to its ReadWriteLockPimpl, once
 * the constructor has checked the reader limit. ReaderLock and WriterLock are scoped guards. Each
 * takes its side of the lock when constructed and releases it when destroyed, so a guard's
 * lifetime is one hold.
 */
#include "thread/ReadWriteLock.h"

#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "internal/PosixCalls.h"
#include "thread/ReadWriteLockPimpl.h"

using krel_std_internal::PosixCalls;
using krel_std_internal::ReadWriteLockPimpl;

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {
// This runs inside the member initializer, so a limit of 0 or less throws before any pimpl is
// built. A limit of 1 passes and admits one reader at a time.
int checkedMaxReaders(int maxReaders) {
    if (maxReaders < 1) {
        throwLogged<KrelIllegalArgumentException>(
            L"krel_std::ReadWriteLock::ReadWriteLock",
            L"Maximum number of simultaneous readers must not be less than one.");
    }
    return maxReaders;
}
} // namespace

// The guard keeps only a reference, so the lock must outlive it.
ReadWriteLock::ReaderLock::ReaderLock(ReadWriteLock& lock) : rwLock(lock) {
    rwLock.readLock();
}

ReadWriteLock::ReaderLock::~ReaderLock() {
    rwLock.readUnlock();
}

ReadWriteLock::WriterLock::WriterLock(ReadWriteLock& lock) : rwLock(lock) {
    rwLock.writeLock();
}

ReadWriteLock::WriterLock::~WriterLock() {
    rwLock.writeUnlock();
}

// The read-write lock's operations write no trace lines: the exceptions and the class registry
// that logging relies on take read-write locks.
ReadWriteLock::ReadWriteLock(int maxReaders)
    : pimpl(new ReadWriteLockPimpl(checkedMaxReaders(maxReaders))) {}

ReadWriteLock::~ReadWriteLock() {}

std::wstring ReadWriteLock::toString() const {
    return L"ReadWriteLock{maxReaders='" + std::to_wstring(pimpl->getMaxReaders()) + L"'}";
}

void ReadWriteLock::readLock() {
    pimpl->readLock();
}

void ReadWriteLock::readUnlock() {
    pimpl->readUnlock();
}

void ReadWriteLock::writeLock() {
    pimpl->writeLock();
}

void ReadWriteLock::writeUnlock() {
    pimpl->writeUnlock();
}

} // namespace krel_std
