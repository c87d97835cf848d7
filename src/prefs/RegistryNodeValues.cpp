/*
 * Caches value texts under one hive write version: a lookup under any other version drops every
 * text and adopts that version.
 */
#include "prefs/RegistryNodeValues.h"

namespace krel_std {

const std::wstring* RegistryNodeValues::find(uint64_t now, const std::wstring& key) {
    if (now != version) {
        forget();
        version = now;
        return nullptr;
    }
    const auto found = texts.find(key);
    return found != texts.end() ? &found->second : nullptr;
}

void RegistryNodeValues::keep(uint64_t before, uint64_t after, const std::wstring& key,
                              const std::wstring& text) {
    // Example: after find(6, k), keep(6, 6, k, t) stores t, while keep(6, 7, ...) or keep(5, 5,
    // ...) changes nothing.
    if (before != after || before == NONE || before != version) {
        return;
    }
    texts.insert_or_assign(key, text);
}

void RegistryNodeValues::forget() {
    texts.clear();
    version = NONE;
}

} // namespace krel_std
