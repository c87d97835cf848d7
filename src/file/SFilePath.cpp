/*
 * Treats a wide string as a file path that carries its own separator character, used for every
 * join and split. Appending puts that separator between the parts, except onto an empty path (""
 * or "."), which the appended part replaces. Every operator+ copies this path and appends to the
 * copy. Basename and Dirname split at the last separator. getFilename and getDirectory first
 * detect the separator from the raw text.
 */
#include "file/SFilePath.h"

#include "base/KrelStdUtils.h"
#include "base/RawPathSeparator.h"

namespace KrelStd {

namespace {

// A narrow separator widened through the ANSI code page, as "%C" formats it.
wchar_t widenSeparator(char separator) {
    const SWString wide = sprintfString(L"%C", separator);
    return wide.empty() ? L'\0' : wide[0];
}

} // namespace

SFilePath::SFilePath() : separator(DefaultSeparator) {}

SFilePath::SFilePath(const char* path, char separator)
    : SWString(path, CT_ANSI, 0), separator(widenSeparator(separator)) {}

SFilePath::SFilePath(const SWString& path, wchar_t separator)
    : SWString(path), separator(separator) {}

SFilePath::SFilePath(const std::wstring& path, wchar_t separator)
    : SWString(path), separator(separator) {}

SFilePath::SFilePath(const SFilePath& other) : SWString(other), separator(other.separator) {}

SFilePath::~SFilePath() {}

SFilePath& SFilePath::operator=(const SFilePath& other) {
    if (this != &other) {
        SWString::operator=(other);
        separator = other.separator;
    }
    return *this;
}

// Assigning plain text keeps this path's separator; only assignment from another SFilePath takes
// that path's separator.
SFilePath& SFilePath::operator=(const std::wstring& path) {
    SWString::operator=(path);
    return *this;
}

SFilePath& SFilePath::operator=(const wchar_t* path) {
    SWString::operator=(path);
    return *this;
}

SFilePath& SFilePath::operator=(const char* path) {
    SWString::operator=(path);
    return *this;
}

int SFilePath::Length() const {
    return static_cast<int>(length());
}

// A lone "." counts as empty, so appending "logs" to "." gives "logs", not "./logs".
bool SFilePath::IsEmpty() const {
    return empty() || compare(L".") == 0;
}

void SFilePath::Append(const SFilePath& other) {
    // Replacing an empty path with another SFilePath also takes that path's separator, whereas the
    // wstring overload below keeps this one.
    if (IsEmpty()) {
        *this = other;
        return;
    }
    const std::wstring text(other); // other may be this path
    std::wstring::push_back(separator);
    std::wstring::append(text);
}

void SFilePath::Append(const std::wstring& text) {
    if (IsEmpty()) {
        std::wstring::assign(text);
        return;
    }
    const std::wstring copy(text); // text may be this path
    std::wstring::push_back(separator);
    std::wstring::append(copy);
}

SFilePath& SFilePath::operator+=(const SFilePath& other) {
    Append(other);
    return *this;
}

SFilePath& SFilePath::operator+=(const std::wstring& text) {
    Append(text);
    return *this;
}

SFilePath SFilePath::operator+(const char* text) const {
    SFilePath joined(*this);
    // The narrow text gets DefaultSeparator as its own separator, which takes effect only when
    // this path is empty and the text replaces it.
    joined.Append(SFilePath(text, static_cast<char>(DefaultSeparator)));
    return joined;
}

SFilePath SFilePath::operator+(const wchar_t* text) const {
    SFilePath joined(*this);
    joined.Append(std::wstring(text != nullptr ? text : L""));
    return joined;
}

SFilePath SFilePath::operator+(const SFilePath& other) const {
    SFilePath joined(*this);
    joined.Append(other);
    return joined;
}

SFilePath SFilePath::operator+(const SWString& text) const {
    SFilePath joined(*this);
    joined.Append(static_cast<const std::wstring&>(text));
    return joined;
}

SFilePath SFilePath::operator+(const std::wstring& text) const {
    SFilePath joined(*this);
    joined.Append(text);
    return joined;
}

SWString SFilePath::Basename(const wchar_t* suffix) const {
    if (empty()) {
        return SWString(L".");
    }
    // An empty path gives "."; a path with no separator comes back whole.
    const size_type last = rfind(separator);
    if (last == npos) {
        return SWString(static_cast<const std::wstring&>(*this));
    }
    const SWString component(substr(last + 1));
    if (suffix == nullptr || *suffix == L'\0') {
        return component;
    }
    // The suffix is searched for in the whole path; when its last match is not inside the last
    // component, the whole path is returned, not the component.
    const size_type found = rfind(suffix);
    if (found == npos || found <= last) {
        return SWString(static_cast<const std::wstring&>(*this));
    }
    // The suffix and the character before it are cut; a suffix right after the separator
    // has no such character inside the component, which then stays whole.
    if (found == last + 1) {
        return component;
    }
    // For "a/b.log" with '/' and suffix "log": last is 1 and found is 4, so the length is 4-1-2 =
    // 1, giving "b".
    return SWString(*this, static_cast<unsigned int>(last + 1),
                    static_cast<unsigned int>(found - 1 - (last + 1)));
}

SWString SFilePath::Suffixname() const {
    const size_type dot = rfind(L'.');
    if (dot == npos) {
        return SWString();
    }
    return SWString(substr(dot + 1));
}

SDirPath SFilePath::Dirname() const {
    // "a/b/c" gives "a/b", a path with no separator gives ".", and a separator at position 0 gives
    // an empty directory.
    const size_type last = rfind(separator);
    if (last == npos) {
        return SDirPath(std::wstring(L"."));
    }
    return SDirPath(std::wstring(*this, 0, last));
}

SWString SFilePath::getFilename(std::wstring path) {
    const wchar_t separator = krel_std_internal::rawPathSeparator(path);
    return SFilePath(path, separator).Basename(L"");
}

SWString SFilePath::getDirectory(std::wstring path) {
    const wchar_t separator = krel_std_internal::rawPathSeparator(path);
    const SFilePath directory(SFilePath(path, separator).Dirname());
    // DefaultSeparator is appended even when the path used another one; a bare name gives "."
    // followed by DefaultSeparator.
    const std::wstring separatorText(1, DefaultSeparator);
    return directory + separatorText;
}

} // namespace KrelStd
