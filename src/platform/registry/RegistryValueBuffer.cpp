/*
 * Fills a caller's type, size and data pointers for a value, as Windows registry reads do.
 */
#include "platform/registry/RegistryValueBuffer.h"

#include <cstring>

#include "platform/WinError.h"

namespace krel_platform {

LSTATUS RegistryValueBuffer::deliver(DWORD valueType, const void* bytes, size_t byteCount) const {
    if (type != nullptr) {
        *type = valueType;
    }
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    // The capacity is read before size is overwritten with the real length: 10 bytes for a
    // capacity of 4 set size to 10 and answer ERROR_MORE_DATA.
    const DWORD capacity = *size;
    *size = static_cast<DWORD>(byteCount);
    if (data == nullptr) {
        return ERROR_SUCCESS;
    }
    if (capacity < byteCount) {
        return ERROR_MORE_DATA;
    }
    if (byteCount != 0) {
        std::memcpy(data, bytes, byteCount);
    }
    return ERROR_SUCCESS;
}

} // namespace krel_platform
