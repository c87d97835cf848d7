/*
 * Writes one preferences node, or its whole subtree, as an XML document in the format
 * PreferencesXmlReader imports. The document is first composed in memory as a list of UTF-8
 * pieces, each split at a line end once it reaches PIECE_BYTES. It is then written to a
 * FileReplacement opened exclusively on the target's canonical path and committed. The node's
 * ancestors are written as nested <node> elements with empty maps, so an import recreates the node
 * at the same path. A name, key or value holding a character XML cannot carry throws
 * KrelIllegalArgumentException while composing. exportPreferences and throwIfCannotBeWritten
 * compose before any output file is opened, whereas writePrefs and writePrefsTree write to a file
 * held since construction. The members piece, document and subtree are shared across the compose
 * helpers and are set under the writer's lock.
 */
#include "prefs/PreferencesXmlWriter.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <utility>
#include <vector>

#include "base/ErrorUtils.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/ThrowLogged.h"
#include "file/File.h"
#include "platform/FileReplacement.h"
#include "platform/WinBase.h"
#include "platform/text/Utf8Encoding.h"
#include "prefs/Preferences.h"
#include "thread/AutoLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// The document's first lines, the document type being the one that the standard Java
// preferences import accepts.
const char* const DOCUMENT_HEADER =
    "<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE preferences SYSTEM 'http://java.sun.com/dtd/preferences.dtd'>\r\n";

// File::lineSeparator in UTF-8.
const char* const LINE_END = "\r\n";

// The size a piece of a document grows to before the next one begins: a block this size comes
// from the heap's free blocks, never from new pages of memory.
const std::size_t PIECE_BYTES = 32 * 1024;

// The characters of XML 1.0: TAB, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD and the planes
// above the basic one.
bool isXmlCharacter(wchar_t character) {
    // The cast through uint32_t gives the character's unsigned code. Example: TAB (0x9) passes,
    // while 0x1F and 0xFFFE fail.
    const unsigned long code = static_cast<unsigned long>(static_cast<std::uint32_t>(character));
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool canCarry(const std::wstring& text) {
    // Empty text can be carried.
    return std::all_of(text.begin(), text.end(), isXmlCharacter);
}

std::wstring codePointText(wchar_t character) {
    wchar_t text[16];
    // The code is formatted with at least four uppercase hex digits, so 0x1 gives "U+0001". The
    // 16-wide buffer holds any 32-bit code.
    std::swprintf(text, sizeof text / sizeof text[0], L"U+%04lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(character)));
    return text;
}

} // namespace

PreferencesXmlWriter::PreferencesXmlWriter(const boost::shared_ptr<Preferences>& node,
                                           const std::wstring& outputFilename)
    : node(node), outputFilename(outputFilename), subtree(false) {
    static const wchar_t* const context = L"krel_std::PreferencesXmlWriter::PreferencesXmlWriter";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Node <%p> Output filename <%ls>.", node.get(),
                          outputFilename.c_str());
    // Throws for a null node or an empty filename. Missing parent directories are created unless
    // the file is a root directory.
    ErrorUtils::isNullEx(node, context, L"Preferences node");
    ErrorUtils::isEmptyEx(outputFilename, context, L"Output filename");
    const File file(outputFilename);
    if (!file.isRootDirectory()) {
        file.getParentFile().mkdirs();
    }
    // The output is opened in the constructor, so this writer holds the file exclusively until a
    // write commits or fails.
    openOutputFile();
}

// This writer has no filename and no output, and the shown code uses it only to compose a
// document.
PreferencesXmlWriter::PreferencesXmlWriter(const boost::shared_ptr<Preferences>& node, bool subtree,
                                           InMemory)
    : node(node), subtree(subtree) {}

void PreferencesXmlWriter::throwIfCannotBeWritten(const boost::shared_ptr<Preferences>& node,
                                                  bool subtree) {
    ErrorUtils::isNullEx(node, L"krel_std::PreferencesXmlWriter::throwIfCannotBeWritten",
                         L"Preferences node");
    try {
        // An uncarryable text propagates as KrelIllegalArgumentException, and only a removed node
        // is ignored.
        PreferencesXmlWriter(node, subtree, InMemory()).composeDocument();
    } catch (const KrelIllegalStateException&) {
        // A node removed meanwhile: the write itself reports it.
    }
}

void PreferencesXmlWriter::exportPreferences(const boost::shared_ptr<Preferences>& node,
                                             bool subtree, const std::wstring& outputFilename) {
    ErrorUtils::isNullEx(node, L"krel_std::PreferencesXmlWriter::exportPreferences",
                         L"Preferences node");
    // The document is composed before the writer below opens the file, so an uncarryable text
    // fails without touching the output.
    PreferencesXmlWriter composer(node, subtree, InMemory());
    bool composed = true;
    try {
        composer.composeDocument();
    } catch (const KrelIllegalStateException&) {
        // A node removed meanwhile: the write itself reports it, as a write on its own would.
        composed = false;
    }
    PreferencesXmlWriter writer(node, outputFilename);
    AutoLock<Lock> guard(writer.lock);
    writer.subtree = subtree;
    if (composed) {
        writer.document = std::move(composer.document);
    }
    // When composing hit a removed node, internalWritePrefs composes again, and the
    // KrelIllegalStateException becomes a KrelIOException there.
    writer.internalWritePrefs(composed);
}

PreferencesXmlWriter::~PreferencesXmlWriter() = default;

std::wstring PreferencesXmlWriter::toString() const {
    return L"PreferencesXmlWriter{node=" + node->toString() + L",outputFilename='" +
           outputFilename + L"'}";
}

void PreferencesXmlWriter::writePrefs() {
    KREL_TRACE_SCOPE(L"krel_std::PreferencesXmlWriter::writePrefs");
    AutoLock<Lock> guard(lock);
    // subtree is read throughout composing, so it is set only under the lock.
    subtree = false;
    internalWritePrefs(false);
}

void PreferencesXmlWriter::writePrefsTree() {
    KREL_TRACE_SCOPE(L"krel_std::PreferencesXmlWriter::writePrefsTree");
    AutoLock<Lock> guard(lock);
    subtree = true;
    internalWritePrefs(false);
}

void PreferencesXmlWriter::internalWritePrefs(bool composed) {
    try {
        if (!composed) {
            composeDocument();
        }
        // Every write resets output when it ends, whether it succeeds or fails, so a later write
        // on the same writer opens a new replacement.
        if (!output) {
            openOutputFile();
        }
        // Pieces are written in order. The document is cleared only after all of them are written,
        // and the new file takes its place only on commit.
        for (const std::string& text : document) {
            if (!output->write(text.data(), text.size())) {
                throwFileFailure(L"krel_std::PreferencesXmlWriter::writePrefs",
                                 L"Write file failed.");
            }
        }
        document.clear();
        if (!output->commit()) {
            throwFileFailure(L"krel_std::PreferencesXmlWriter::writePrefs", L"Write file failed.");
        }
        output.reset();
    } catch (const KrelIllegalStateException& cause) {
        output.reset();
        throwLogged<KrelIOException>(L"krel_std::PreferencesXmlWriter::internalWritePrefs",
                                     L"Output file was closed before write.", cause);
    } catch (...) {
        output.reset();
        throw;
    }
}

void PreferencesXmlWriter::composeDocument() {
    // The document is cleared first, so a composed document never mixes with an earlier one. The
    // last piece is kept however small it is.
    document.clear();
    startPiece();
    piece += DOCUMENT_HEADER;
    writePreferences();
    document.push_back(std::move(piece));
}

void PreferencesXmlWriter::startPiece() {
    piece = std::string();
    // The headroom of PIECE_BYTES / 8 (4096 bytes on top of 32768) lets a line of up to 4096 bytes
    // carry a piece past the threshold without the string regrowing.
    piece.reserve(PIECE_BYTES + PIECE_BYTES / 8);
}

void PreferencesXmlWriter::endLine() {
    piece += LINE_END;
    // Pieces are split only at line ends, so no character's UTF-8 bytes are ever split across two
    // pieces.
    if (piece.size() >= PIECE_BYTES) {
        document.push_back(std::move(piece));
        startPiece();
    }
}

void PreferencesXmlWriter::openOutputFile() {
    output.reset(new krel_platform::FileReplacement());
    // Held alone, as an overwriting open would hold it, until the new file is in its place.
    if (!output->begin(File(outputFilename).getCanonicalPath(),
                       krel_platform::FileReplacement::Exclusive)) {
        // The failed replacement is dropped before throwing, so output is null and a later write
        // retries the open.
        output.reset();
        throwFileFailure(L"krel_std::PreferencesXmlWriter::openOutputFile",
                         L"Unable to open or create file.");
    }
}

void PreferencesXmlWriter::throwFileFailure(const wchar_t* context, const wchar_t* message) const {
    // The error code is read before the path and description are built.
    const int error = static_cast<int>(GetLastError());
    throwLogged<KrelIOException>(context, message,
                                 KrelIOException(File(outputFilename).getCanonicalPath() + L": " +
                                                     ErrorUtils::getWindowsErrorDescription(error),
                                                 error));
}

void PreferencesXmlWriter::writePreferences() {
    writeLine(0, "<preferences>");
    writeRoot(1);
    writeLine(0, "</preferences>");
}

void PreferencesXmlWriter::writeRoot(int level) {
    // The exported node's own tree decides the root type.
    writeLine(level, node->isUserNode() ? "<root type=\"user\">" : "<root type=\"system\">");
    writeRootMap(level + 1);
    int nodeLevel = level + 1;
    const int parents = writeBeginParents(nodeLevel);
    nodeLevel += parents;
    writeNode(node, nodeLevel);
    writeCloseParents(nodeLevel, parents);
    writeLine(level, "</root>");
}

void PreferencesXmlWriter::writeRootMap(int level) {
    // The tree root's entries are written only when the exported node is that root. Otherwise the
    // empty <map/> makes an import put nothing into the root.
    if (node->parent()) {
        writeLine(level, "<map/>");
    } else {
        writeMap(node, level);
    }
}

int PreferencesXmlWriter::writeBeginParents(int level) {
    // Example: "/a/b/c" gives "/a/b", which splits into "a" and "b", so 2 is returned. "/" and
    // "/a" leave nothing to split and give 0.
    const std::wstring path = node->absolutePath();
    const std::wstring::size_type last = path.rfind(L'/');
    if (last == std::wstring::npos) {
        return 0;
    }
    const std::wstring ancestors = path.substr(0, last);
    int count = 0;
    std::wstring::size_type start = 0;
    while (start <= ancestors.size()) {
        // Names are split at '/' or '\\', and empty segments such as the leading one are skipped.
        std::wstring::size_type end = ancestors.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) {
            end = ancestors.size();
        }
        if (end > start) {
            const std::wstring name = ancestors.substr(start, end - start);
            throwIfCannotCarry(node, L"Name", name);
            // Each ancestor opens one level deeper and gets an empty map, so an import creates it
            // without putting entries into it.
            writeNodeStart(level, name);
            ++level;
            writeLine(level, "<map/>");
            ++count;
        }
        start = end + 1;
    }
    return count;
}

void PreferencesXmlWriter::writeNode(const boost::shared_ptr<Preferences>& current, int level) {
    // The tree root gets no <node> element, because its map is already written by writeRootMap.
    const bool hasParent = static_cast<bool>(current->parent());
    if (hasParent) {
        const std::wstring name = current->name();
        throwIfCannotCarry(current, L"Name", name);
        writeNodeStart(level, name);
        writeMap(current, level + 1);
    }
    if (subtree) {
        // Children are written recursively in the order childrenNames returns, so recursion depth
        // follows tree depth.
        for (const std::wstring& childName : current->childrenNames()) {
            writeNode(current->node(childName), level + 1);
        }
    }
    if (hasParent) {
        writeLine(level, "</node>");
    }
}

void PreferencesXmlWriter::writeNodeStart(int level, const std::wstring& name) {
    writeIndents(level);
    piece += "<node name=\"";
    writeEscaped(name);
    piece += "\">";
    endLine();
}

void PreferencesXmlWriter::writeMap(const boost::shared_ptr<Preferences>& current, int level) {
    const std::vector<std::wstring> keys = current->keys();
    // A node without keys gets the self-closing form.
    if (keys.empty()) {
        writeLine(level, "<map/>");
        return;
    }
    writeLine(level, "<map>");
    writeEntries(current, keys, level + 1);
    writeLine(level, "</map>");
}

void PreferencesXmlWriter::writeEntries(const boost::shared_ptr<Preferences>& current,
                                        const std::vector<std::wstring>& keys, int level) {
    for (const std::wstring& key : keys) {
        // Empty keys are skipped and never written.
        if (key.empty()) {
            continue;
        }
        const std::wstring value = current->get(key, std::wstring());
        // The check runs only when something cannot be carried, and the key is checked before the
        // value. substr(4) drops "key ", so the messages read "Key <k> of node ..." and "Value of
        // key <k> of node ...".
        if (!canCarry(key) || !canCarry(value)) {
            const std::wstring quotedKey = L"key <" + StringUtils::quotedPrefix(key) + L">";
            throwIfCannotCarry(current, L"Key " + quotedKey.substr(4), key);
            throwIfCannotCarry(current, L"Value of " + quotedKey, value);
        }
        writeIndents(level);
        piece += "<entry key=\"";
        writeEscaped(key);
        piece += "\" value=\"";
        writeEscaped(value);
        piece += "\"/>";
        endLine();
    }
}

void PreferencesXmlWriter::writeCloseParents(int level, int count) {
    // Levels decrease, mirroring writeBeginParents. Example: node /a/b written at level 3 with one
    // parent closes a's element at level 2.
    for (int index = 0; index < count; ++index) {
        --level;
        writeLine(level, "</node>");
    }
}

void PreferencesXmlWriter::writeIndents(int count) {
    // A count of zero or less writes no tabs.
    if (count > 0) {
        piece.append(static_cast<std::size_t>(count), '\t');
    }
}

// Values are quoted with double quotes, so '>' and apostrophes stay as they are. CR, LF and TAB
// become character references, so neither the reader's CR and LF removal nor XML attribute
// normalization changes them.
void PreferencesXmlWriter::writeEscaped(const std::wstring& text) {
    for (const wchar_t character : text) {
        switch (character) {
        case L'&':
            piece += "&amp;";
            break;
        case L'<':
            piece += "&lt;";
            break;
        case L'"':
            piece += "&quot;";
            break;
        case L'\r':
            piece += "&#13;";
            break;
        case L'\n':
            piece += "&#10;";
            break;
        case L'\t':
            piece += "&#9;";
            break;
        default:
            writeCharacter(character);
        }
    }
}

void PreferencesXmlWriter::writeCharacter(wchar_t character) {
    // ASCII is appended as one byte. Other characters are UTF-8 encoded into at most 4 bytes, and
    // the bytes up to the returned end are appended.
    if (static_cast<std::uint32_t>(character) < 0x80) {
        piece += static_cast<char>(character);
        return;
    }
    char bytes[4];
    const wchar_t* next = &character;
    const char* const end = krel_platform::encodeUtf8(next, next + 1, bytes, bytes + sizeof bytes,
                                                      krel_platform::Utf8Surrogates::ENCODE);
    piece.append(bytes, static_cast<std::size_t>(end - bytes));
}

void PreferencesXmlWriter::throwIfCannotCarry(const boost::shared_ptr<Preferences>& current,
                                              const std::wstring& what, const std::wstring& text) {
    // Only the first character that cannot be carried is reported, for example U+0001.
    const auto found = std::find_if_not(text.begin(), text.end(), isXmlCharacter);
    if (found == text.end()) {
        return;
    }
    throwLogged<KrelIllegalArgumentException>(
        L"krel_std::PreferencesXmlWriter::throwIfCannotCarry",
        what + L" of node <" + StringUtils::quotedPrefix(current->absolutePath()) + L"> holds " +
            codePointText(*found) + L", which an XML document cannot carry.");
}

void PreferencesXmlWriter::writeLine(int level, const char* markup) {
    writeIndents(level);
    piece += markup;
    endLine();
}

} // namespace krel_std
