#include "JsonText.h"

#include <cstdio>

#include "platform/Utf16.h"

namespace krel_admin {

namespace {

void appendEscape(std::string& json, unsigned int unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", unit);
    json += escape;
}

// One character of the text: the short escapes JSON has, \uXXXX for the other controls and
// for surrogates (which UTF-8 cannot carry), the character's UTF-8 bytes otherwise.
void appendCharacter(std::string& json, wchar_t c) {
    switch (c) {
    case L'"':
        json += "\\\"";
        return;
    case L'\\':
        json += "\\\\";
        return;
    case L'\n':
        json += "\\n";
        return;
    case L'\r':
        json += "\\r";
        return;
    case L'\t':
        json += "\\t";
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
        appendEscape(json, static_cast<unsigned int>(c));
    } else if (c > 0x10FFFF) {
        appendEscape(json, 0xFFFD);
    } else {
        json += krel_platform::wideToUtf8(std::wstring(1, c));
    }
}

} // namespace

std::string jsonString(const std::wstring& text) {
    std::string json = "\"";
    for (wchar_t c : text) {
        appendCharacter(json, c);
    }
    return json + "\"";
}

std::string jsonString(const std::string& utf8) {
    return jsonString(krel_platform::utf8ToWide(utf8));
}

std::string jsonStringArray(const std::vector<std::wstring>& texts) {
    std::string json = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        json += (i == 0 ? "" : ", ") + jsonString(texts[i]);
    }
    return json + "]";
}

} // namespace krel_admin
