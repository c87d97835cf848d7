/*
 * Imports preferences from a UTF-8 XML file into the user or system preferences tree.
 * importPreferences holds the reader's lock while the whole file is read through a LockedFile. The
 * bytes are checked for size and well-formed UTF-8, cut at the first NUL and stripped of CR and
 * LF, then parsed into a PreferencesDocumentContent whose containers, maps, entries and texts
 * refer to each other by uint32 index. The walk picks the tree from the single <root>'s type, puts
 * each map entry and creates each <node> as a child in document order, and remembers every node
 * that received a put. Afterwards only the topmost remembered nodes are flushed, together through
 * a SyncPass, and this happens even when the walk fails. Running out of memory becomes
 * KrelOutOfResourcesException, and XML errors become KrelInvalidPreferencesFormatException.
 */
#include "prefs/PreferencesXmlReader.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <new>
#include <utility>
#include <vector>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "base/ByteArray.h"
#include "base/ErrorUtils.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "exception/KrelBackingStoreException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelInvalidPreferencesFormatException.h"
#include "exception/KrelOutOfResourcesException.h"
#include "exception/KrelXmlException.h"
#include "exception/ThrowLogged.h"
#include "file/File.h"
#include "file/LockedFile.h"
#include "internal/GuardedCall.h"
#include "platform/SyncPass.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesDocumentParser.h"
#include "thread/AutoLock.h"
#include "xml/XmlUtils.h"

using namespace xercesc;

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// Context passed to tracing and to every logged exception of the import, including those raised
// while flushing and syncing.
const wchar_t* const IMPORT_CONTEXT = L"krel_std::PreferencesXmlReader::importPreferences";

// Continuation bytes have the bit form 10xxxxxx, so they run from 0x80 to 0xBF.
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none: overlong
// forms, encoded surrogates and values above U+10FFFF are not UTF-8, and an overlong '<' or
// NUL must never reach the parser as the character it stands for.
std::size_t wellFormedSequenceAt(const std::string& bytes, std::size_t at) {
    // A byte below 0x80 is a complete one-byte character, and NUL is one of them.
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        return 1;
    }
    // The second byte must lie in [low, high]. The default 0x80 to 0xBF is the plain continuation
    // range, and it is narrowed for the lead bytes whose second byte alone decides whether the
    // form is overlong, a surrogate or too large.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 could only encode values below 0x80 in overlong form, so they fall
    // through to the rejecting branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong three-byte form. After 0xED a
        // second byte above 0x9F would encode a surrogate in the range U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 is overlong. After 0xF4 a second byte above 0x8F is
        // beyond U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Lone continuation bytes and the leads 0xF5 to 0xFF start no sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is rejected. Because `at` is below the size, the
    // subtraction cannot wrap.
    if (bytes.size() - at < length) {
        return 0;
    }
    // Example: E2 82 AC gives length 3 and the range 0x80 to 0xBF; 0x82 passes this check and 0xAC
    // passes the loop, so 3 is returned.
    const unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (!isContinuation(static_cast<unsigned char>(bytes[at + index]))) {
            return 0;
        }
    }
    return length;
}

// The text is walked one sequence at a time, so the first bad sequence ends the walk. Empty text
// counts as well-formed.
bool isWellFormedUtf8(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = wellFormedSequenceAt(bytes, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// Completes the import's sync pass: the files its flushes wrote are on the disk when the
// import returns.
void completeSyncPass(krel_platform::SyncPass& pass) {
    // The error code is read before the message is built, so that no later call can replace it.
    if (!pass.complete()) {
        const int error = static_cast<int>(GetLastError());
        throwLogged<KrelBackingStoreException>(
            IMPORT_CONTEXT, L"Unable to make the imported preferences durable: " +
                                ErrorUtils::getWindowsErrorDescription(error));
    }
}

// Flushes the node and its subtree, and answers the failure, if any.
std::exception_ptr flushFailure(Preferences& node) {
    // A null result means the flush succeeded or the node had been removed. Any other failure is
    // kept so that the caller can report it later, in order.
    std::exception_ptr failure;
    krel_std_internal::callSwallowing([&] { node.flush(); },
                                      [&] {
                                          // The handler runs while the flush's exception is being
                                          // handled, so the bare throw rethrows that exception so
                                          // it can be sorted by type.
                                          try {
                                              throw;
                                          } catch (const KrelIllegalStateException&) {
                                              // The node was removed meanwhile: its entries are
                                              // skipped, as a put into it is.
                                          } catch (...) {
                                              failure = std::current_exception();
                                          }
                                      });
    return failure;
}

} // namespace

// Throws if the filename is empty. The parser gets MAX_NODE_DEPTH as its nesting limit and is
// configured before any import can use it.
PreferencesXmlReader::PreferencesXmlReader(const std::wstring& inputFilename)
    : inputFilename(inputFilename),
      xmlSystem(L"krel_std::PreferencesXmlReader::PreferencesXmlReader"),
      parser(new PreferencesDocumentParser(MAX_NODE_DEPTH)) {
    static const wchar_t* const context = L"krel_std::PreferencesXmlReader::PreferencesXmlReader";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Input filename <%ls>.", inputFilename.c_str());
    ErrorUtils::isEmptyEx(inputFilename, context, L"Input filename");
    setupParser();
}

PreferencesXmlReader::~PreferencesXmlReader() = default;

std::wstring PreferencesXmlReader::toString() const {
    return L"PreferencesXmlReader{inputFilename='" + inputFilename + L"'}";
}

void PreferencesXmlReader::importPreferences() {
    KREL_TRACE_SCOPE(IMPORT_CONTEXT);
    // The lock serializes imports on one reader, which share the parser and the stored-node lists.
    AutoLock<Lock> guard(lock);
    try {
        internalImportPreferences();
    } catch (const std::bad_alloc&) {
        throwOutOfMemory();
    } catch (const OutOfMemoryException&) {
        throwOutOfMemory();
    }
}

// What the import held is released by now, so the message can still be made.
void PreferencesXmlReader::throwOutOfMemory() const {
    throwLogged<KrelOutOfResourcesException>(
        IMPORT_CONTEXT, L"Not enough memory to import input file <" + inputFilename + L">.");
}

// The bytes are handed to the parser as they are and dropped once the parse has ended, so an
// import holds the file's bytes and the content the parse gathers, never a wide copy of the
// whole text. The content is dropped once it is stored, also when storing fails.
void PreferencesXmlReader::internalImportPreferences() {
    // This guard clears the parser's gathered content on every exit, whether normal or by
    // exception, so the next import starts empty and the memory is given back.
    struct ContentRelease {
        ~ContentRelease() { parser.clearContent(); }
        PreferencesDocumentParser& parser;
    } release{*parser};
    try {
        {
            const std::string text = getFileContents();
            XmlUtils::parse(IMPORT_CONTEXT, *parser, text);
        }
        readPreferences(parser->getContent());
    } catch (const KrelXmlException& cause) {
        // A KrelXmlException from the parse or the walk is rethrown as an invalid-format error
        // with no detail, and the XML error is kept as its cause.
        throw KrelInvalidPreferencesFormatException(invalidFormat(std::wstring()), cause);
    }
}

void PreferencesXmlReader::setupParser() {
    try {
        // Validation, namespaces, external DTD loading and default entity resolution are all off,
        // so the parse reads only the given bytes even though the writer's header names a DTD.
        parser->setValidationScheme(SAXParser::Val_Never);
        parser->setDoNamespaces(false);
        parser->setLoadExternalDTD(false);
        parser->setDisableDefaultEntityResolution(true);
    } catch (const XMLException& cause) {
        throwLogged<KrelXmlException>(L"krel_std::PreferencesXmlReader::setupParser",
                                      L"Unable to setup SAXParser: " +
                                          krel_platform::utf16ToWide(cause.getMessage()));
    }
}

// CR, LF and NUL are single bytes in UTF-8 that no other character's encoding holds, so they
// are dropped and cut from the bytes themselves.
std::string PreferencesXmlReader::getFileContents() {
    // The file is opened with a lock, and its length is checked before reading so that an oversize
    // file is never loaded.
    LockedFile file;
    const File input(inputFilename);
    file.open(input, LockedFile::Read);
    throwIfIsTooLarge(input.getLength());
    std::string bytes = file.read()->toString();
    file.close();
    // The check runs again on the bytes actually read, because the file may have grown after its
    // length was taken.
    throwIfIsTooLarge(bytes.size());
    // find returns npos when there is no NUL, so min keeps the whole text. Example: "ab\0c"
    // becomes "ab".
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    // The UTF-8 check runs after the cut, so bytes after a NUL are never checked.
    throwIfIsNotUtf8(bytes);
    // Line breaks inside values survive this removal, because the writer escapes them as character
    // references.
    bytes.erase(std::remove_if(bytes.begin(), bytes.end(),
                               [](char byte) { return byte == '\r' || byte == '\n'; }),
                bytes.end());
    return bytes;
}

// The size is accepted when it equals MAX_DOCUMENT_BYTES and rejected only when it is above it.
// The unsigned long long parameter takes both the file length and a size_t.
void PreferencesXmlReader::throwIfIsTooLarge(unsigned long long size) {
    if (size > MAX_DOCUMENT_BYTES) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            L"krel_std::PreferencesXmlReader::throwIfIsTooLarge",
            L"Input file <" + inputFilename + L"> is larger than the limit of " +
                std::to_wstring(MAX_DOCUMENT_BYTES) + L" bytes.");
    }
}

void PreferencesXmlReader::throwIfIsNotUtf8(const std::string& bytes) {
    if (!isWellFormedUtf8(bytes)) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            L"krel_std::PreferencesXmlReader::throwIfIsNotUtf8",
            L"Input file <" + inputFilename + L"> is not in UTF-8 format.");
    }
}

void PreferencesXmlReader::readPreferences(const PreferencesDocumentContent& content) {
    // A non-empty otherDocumentElement means the document element was not <preferences>. Its name,
    // quoted by prefix, goes into the message.
    if (!content.otherDocumentElement.empty()) {
        throwLogged<KrelXmlException>(L"krel_std::PreferencesXmlReader::readPreferences",
                                      L"<" +
                                          StringUtils::quotedPrefix(krel_platform::utf16ToWide(
                                              content.otherDocumentElement)) +
                                          L"> node does not match expected node <preferences>.");
    }
    // Entries stored before a failure, or before the thread's cancellation (which no later
    // cancellation point acts on again while it unwinds), reach the disk before it ends.
    try {
        readRoot(content);
    } catch (...) {
        // When the walk fails, the puts already made are still flushed, and then the walk's own
        // exception is rethrown.
        flushStoredNodesAfterFailure();
        throw;
    }
    // On success a flush failure is the exception the import reports.
    flushStoredNodes();
}

// Container 0 is the document element, whose children are the roots.
void PreferencesXmlReader::readRoot(const PreferencesDocumentContent& content) {
    static const wchar_t* const context = L"krel_std::PreferencesXmlReader::readRoot";
    // Exactly one child of <preferences> is accepted. With none or two, the count is reported, for
    // example "2 child nodes".
    const PreferencesDocumentContent::Container& preferences = content.containers[0];
    if (preferences.childCount != 1) {
        throwLogged<KrelXmlException>(context,
                                      std::to_wstring(preferences.childCount) +
                                          L" child nodes with <root> tag found when expecting one "
                                          L"under <preferences> tag.");
    }
    const std::uint32_t root = preferences.firstChild;
    const std::wstring type = getAttributeValue(content, root, L"root", L"type");
    boost::shared_ptr<Preferences> target;
    // The type must match "system" or "user" exactly, with the same case.
    if (type == L"system") {
        target = Preferences::systemRoot();
    } else if (type == L"user") {
        target = Preferences::userRoot();
    } else {
        throwLogged<KrelInvalidPreferencesFormatException>(
            context,
            invalidFormat(L" Invalid root type <" + StringUtils::quotedPrefix(type) + L">."));
    }
    // The root's own entries are put before any child node is created.
    readMap(content, root, L"root", target);
    readNodes(content, root, target);
}

void PreferencesXmlReader::readMap(const PreferencesDocumentContent& content,
                                   std::uint32_t container, const wchar_t* tag,
                                   const boost::shared_ptr<Preferences>& target) {
    const PreferencesDocumentContent::Container& element = content.containers[container];
    // Each container must hold exactly one <map>, whether it is <root> or <node>.
    if (element.mapCount != 1) {
        throwLogged<KrelXmlException>(
            L"krel_std::PreferencesXmlReader::readMap",
            std::to_wstring(element.mapCount) +
                L" child nodes with <map> tag found when expecting one under <" + tag + L"> tag.");
    }
    const PreferencesDocumentContent::Map& map = content.maps[element.firstMap];
    // Entries run over the half-open range [firstEntry, endEntry). For example, 4 and 7 give
    // entries 4, 5 and 6, and equal bounds give an empty map with no puts.
    for (std::uint32_t entry = map.firstEntry; entry < map.endEntry; ++entry) {
        readEntry(content, entry, target);
    }
}

void PreferencesXmlReader::readEntry(const PreferencesDocumentContent& content, std::uint32_t index,
                                     const boost::shared_ptr<Preferences>& target) {
    static const wchar_t* const context = L"krel_std::PreferencesXmlReader::readEntry";
    const PreferencesDocumentContent::Entry& entry = content.entries[index];
    // The key is checked for INSTRUCTION first, then the key for NONE, then the value for NONE, so
    // a malformed entry reports the first of these.
    if (entry.key == PreferencesDocumentContent::INSTRUCTION) {
        throwLogged<KrelXmlException>(context, L"<entry> node is invalid.");
    }
    if (entry.key == PreferencesDocumentContent::NONE) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            context, invalidFormat(L" Attribute <key> not found."));
    }
    if (entry.value == PreferencesDocumentContent::NONE) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            context, invalidFormat(L" Attribute <value> not found."));
    }
    // content.text turns the stored text indexes into the key and value strings.
    addKeyValueToPreferences(target, content.text(entry.key), content.text(entry.value));
}

void PreferencesXmlReader::readNodes(const PreferencesDocumentContent& content, std::uint32_t root,
                                     const boost::shared_ptr<Preferences>& target) {
    // Depth first in document order, kept on a stack of its own so that deeply nested
    // documents cannot exhaust the call stack.
    std::vector<std::pair<std::uint32_t, boost::shared_ptr<Preferences>>> pending;
    // Children are appended in sibling order and that segment is then reversed, so pop_back takes
    // the first child first. Example: A, B, C become [C, B, A], A is read first, and A's children
    // land above B, which gives depth-first document order.
    const auto pushChildren = [&pending, &content](std::uint32_t parent,
                                                   const boost::shared_ptr<Preferences>& node) {
        const std::size_t first = pending.size();
        for (std::uint32_t child = content.containers[parent].firstChild;
             child != PreferencesDocumentContent::NONE;
             child = content.containers[child].nextSibling) {
            // Each pending container carries the Preferences node it is to be created under.
            pending.emplace_back(child, node);
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    };
    pushChildren(root, target);
    while (!pending.empty()) {
        // The pair is copied before pop_back, because a reference to the back element would dangle
        // once it is removed.
        const std::pair<std::uint32_t, boost::shared_ptr<Preferences>> next = pending.back();
        pending.pop_back();
        // The node created for a container becomes the parent of that container's children.
        pushChildren(next.first, readNode(content, next.first, next.second));
    }
}

boost::shared_ptr<Preferences>
PreferencesXmlReader::readNode(const PreferencesDocumentContent& content, std::uint32_t container,
                               const boost::shared_ptr<Preferences>& target) {
    // An empty name is rejected before any node is created. The node is created before its map, so
    // its entries are put into it.
    const std::wstring name = getAttributeValue(content, container, L"node", L"name");
    throwIfNodeNameIsEmpty(name);
    const boost::shared_ptr<Preferences> child = addPreferencesNode(target, name);
    readMap(content, container, L"node", child);
    return child;
}

boost::shared_ptr<Preferences>
PreferencesXmlReader::addPreferencesNode(const boost::shared_ptr<Preferences>& parent,
                                         const std::wstring& name) {
    static const wchar_t* const context = L"krel_std::PreferencesXmlReader::addPreferencesNode";
    const auto invalidName = [this, &name] {
        return invalidFormat(L" Invalid preference node name <" + StringUtils::quotedPrefix(name) +
                             L">.");
    };
    // A name is one path step: a '/' would reach other nodes, even the tree's root.
    if (name.find(Preferences::SLASH) != std::wstring::npos) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            context, invalidName(),
            KrelIllegalArgumentException(L"Node name <" + StringUtils::quotedPrefix(name) +
                                         L"> contains '/'."));
    }
    try {
        // If node() throws KrelIllegalArgumentException, the name is invalid and the error becomes
        // a format error. A removed parent, signalled by KrelIllegalStateException, is logged at
        // debug level and propagates, so the import fails and readPreferences flushes what was
        // stored.
        return parent->node(name);
    } catch (const KrelIllegalArgumentException& cause) {
        throwLogged<KrelInvalidPreferencesFormatException>(context, invalidName(), cause);
    } catch (KrelIllegalStateException& cause) {
        cause.logDebug(context);
        throw;
    }
}

void PreferencesXmlReader::addKeyValueToPreferences(const boost::shared_ptr<Preferences>& target,
                                                    const std::wstring& key,
                                                    const std::wstring& value) {
    try {
        // A node is remembered only after a put into it succeeds, so nodes with an empty map or a
        // skipped entry are not flushed for themselves.
        target->put(key, value);
        rememberStoredNode(target);
    } catch (const KrelIllegalArgumentException& cause) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            L"krel_std::PreferencesXmlReader::addKeyValueToPreferences",
            invalidFormat(L" Invalid attribute key <" + StringUtils::quotedPrefix(key) +
                          L"> or value <" + StringUtils::quotedPrefix(value) + L">."),
            cause);
    } catch (const KrelIllegalStateException&) {
        // The node was removed meanwhile: this entry is skipped and the import goes on.
    }
}

void PreferencesXmlReader::rememberStoredNode(const boost::shared_ptr<Preferences>& target) {
    // The set deduplicates by raw pointer, while storedNodes keeps the order of first puts.
    // Because storedNodes holds the shared_ptr, no pointer in the set can be freed and reused
    // while the set is used.
    if (storedNodeSet.insert(target.get()).second) {
        storedNodes.push_back(target);
    }
}

bool PreferencesXmlReader::hasStoredAncestor(const boost::shared_ptr<Preferences>& node) const {
    try {
        // parent() returns null above the tree root, which ends the walk. Any remembered ancestor
        // means this node is flushed as part of that ancestor's subtree.
        for (boost::shared_ptr<Preferences> ancestor = node->parent(); ancestor;
             ancestor = ancestor->parent()) {
            if (storedNodeSet.count(ancestor.get()) != 0) {
                return true;
            }
        }
    } catch (const KrelIllegalStateException&) {
        // A node removed meanwhile is flushed on its own, which stores nothing.
    }
    return false;
}

void PreferencesXmlReader::flushStoredNodes() {
    // Nodes are kept in order of first put. Example: puts into /a, /a/b and /c keep /a and /c,
    // because /a/b is flushed with /a.
    std::vector<boost::shared_ptr<Preferences>> topmost;
    for (const boost::shared_ptr<Preferences>& node : storedNodes) {
        if (!hasStoredAncestor(node)) {
            topmost.push_back(node);
        }
    }
    // Both lists are emptied before flushing, so the next import starts empty even when a flush
    // throws.
    storedNodes.clear();
    storedNodeSet.clear();
    // The subtrees are flushed a few at once, so that the waits for their files' write-outs
    // overlap, and their files are made durable together at the end. The failure reported is
    // that of the first failing subtree in document order.
    krel_platform::SyncPass pass;
    // There is one slot per subtree, filled by index. The scan below rethrows the lowest failing
    // index, which is the earliest in put order.
    std::vector<std::exception_ptr> failures(topmost.size());
    pass.runShared(topmost.size(), [&topmost, &failures](std::size_t index) {
        failures[index] = flushFailure(*topmost[index]);
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    // This is reached only when every subtree flushed without failure.
    completeSyncPass(pass);
}

void PreferencesXmlReader::flushStoredNodesAfterFailure() {
    // Every exception from the flush is swallowed. Krel exceptions are logged at debug level, and
    // other exceptions are dropped.
    krel_std_internal::callSwallowing([&] { flushStoredNodes(); },
                                      [&] {
                                          try {
                                              throw;
                                          } catch (KrelException& error) {
                                              error.logDebug(IMPORT_CONTEXT);
                                          } catch (...) {
                                              // The import's own failure is the one reported.
                                          }
                                      });
}

std::wstring PreferencesXmlReader::getAttributeValue(const PreferencesDocumentContent& content,
                                                     std::uint32_t index, const wchar_t* tag,
                                                     const wchar_t* attribute) {
    static const wchar_t* const context = L"krel_std::PreferencesXmlReader::getAttributeValue";
    // The checks run in order: instruction, then no attributes, then no gathered attribute.
    const PreferencesDocumentContent::Container& container = content.containers[index];
    if (container.instruction) {
        throwLogged<KrelXmlException>(context, L"<" + std::wstring(tag) + L"> node is invalid.");
    }
    if (!container.hasAttributes) {
        throwLogged<KrelXmlException>(context,
                                      L"<" + std::wstring(tag) + L"> node has no attributes.");
    }
    if (container.name == PreferencesDocumentContent::NONE) {
        throwLogged<KrelXmlException>(context, L"Attribute <" + std::wstring(attribute) +
                                                   L"> not found for node <" + tag + L">.");
    }
    // The value is the container's one gathered attribute text: the type for <root> and the name
    // for <node>. The attribute argument only names it in the message.
    return content.text(container.name);
}

void PreferencesXmlReader::throwIfNodeNameIsEmpty(const std::wstring& name) {
    if (name.empty()) {
        throwLogged<KrelInvalidPreferencesFormatException>(
            L"krel_std::PreferencesXmlReader::throwIfNodeNameIsEmpty",
            invalidFormat(L" Node name is empty."));
    }
}

std::wstring PreferencesXmlReader::invalidFormat(const std::wstring& detail) const {
    // The detail is appended as it is, so callers start it with a space. An empty detail leaves
    // only the base message.
    return L"Input file <" + inputFilename + L"> has invalid XML format." + detail;
}

} // namespace krel_std
