// JSON texts for the --json output of krel-admin: strings escaped so that any stored text,
// control characters and lone surrogates included, gives a valid document.
#pragma once

#include <string>
#include <vector>

namespace krel_admin {

// The text as a JSON string, quotes included, in UTF-8.
std::string jsonString(const std::wstring& text);
std::string jsonString(const std::string& utf8);
// The texts as a JSON array of strings.
std::string jsonStringArray(const std::vector<std::wstring>& texts);

} // namespace krel_admin
