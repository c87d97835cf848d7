/*
 * Parses a preferences XML document with a Xerces SAX parser and gathers it into flat arrays
 * instead of a tree: containers for the document element, root and node elements, then maps,
 * entries, and one text buffer holding every attribute string. Containers link to their children
 * by index through firstChild and nextSibling, a map covers a range of entries, and text fields
 * hold offsets into the buffer. The Gatherer receives the parser's element and
 * processing-instruction events and keeps a stack of open elements, each with its role, its index
 * in the arrays and its last child so far. Internal-subset document type declarations and entity
 * declarations stop the parse with an exception, and node nesting is bounded.
 */
#include "prefs/PreferencesDocumentParser.h"

#include <algorithm>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "base/StringUtils.h"
#include "exception/KrelXmlException.h"
#include "exception/ThrowLogged.h"
#include "platform/Utf16.h"

using namespace xercesc;

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

bool isNamed(const XMLCh* name, const char16_t* wanted) {
    return XMLString::equals(name, wanted);
}

// The value of the attribute of that name, or null.
const XMLCh* findAttribute(const RefVectorOf<XMLAttr>& attributes, XMLSize_t count,
                           const char16_t* name) {
    for (XMLSize_t index = 0; index < count; ++index) {
        const XMLAttr* attribute = attributes.elementAt(index);
        if (isNamed(attribute->getQName(), name)) {
            return attribute->getValue();
        }
    }
    return nullptr;
}

} // namespace

std::wstring PreferencesDocumentContent::text(std::uint32_t at) const {
    // Each text starts with its length in two UTF-16 units, low half first, then its characters.
    // Example: a length of 70000 is 0x11170, stored as 0x1170 and 0x0001; 0x1170 | 0x0001 << 16
    // gives 70000 back.
    const std::uint32_t length =
        static_cast<std::uint32_t>(texts[at]) | static_cast<std::uint32_t>(texts[at + 1]) << 16;
    return krel_platform::utf16ToWide(texts.data() + at + 2, length);
}

std::uint32_t PreferencesDocumentContent::addText(const char16_t* text) {
    // A missing attribute stores nothing and gives NONE, so an absent attribute differs from an
    // empty one, which gets a two-unit header and no characters.
    if (text == nullptr) {
        return NONE;
    }
    const std::uint32_t at = static_cast<std::uint32_t>(texts.size());
    const std::uint32_t length = static_cast<std::uint32_t>(XMLString::stringLen(text));
    texts.push_back(static_cast<char16_t>(length & 0xFFFF));
    texts.push_back(static_cast<char16_t>(length >> 16));
    texts.insert(texts.end(), text, text + length);
    return at;
}

// Called when a document ends, to give back capacity left over from growth during parsing;
// shrink_to_fit is only a request.
void PreferencesDocumentContent::shrink() {
    containers.shrink_to_fit();
    maps.shrink_to_fit();
    entries.shrink_to_fit();
    texts.shrink_to_fit();
}

PreferencesDocumentParser::PreferencesDocumentParser(unsigned int maxNodeDepth)
    : SAXParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr), gatherer(maxNodeDepth) {
    installAdvDocHandler(&gatherer);
    setDTDHandler(&declarations);
}

// Detaches both handlers before the members they point to are destroyed after this body.
PreferencesDocumentParser::~PreferencesDocumentParser() {
    setDTDHandler(nullptr);
    removeAdvDocHandler(&gatherer);
}

void PreferencesDocumentParser::clearContent() {
    gatherer.clear();
}

void PreferencesDocumentParser::Gatherer::clear() {
    // Assigning fresh objects releases the old buffers' memory rather than only emptying them.
    content = PreferencesDocumentContent();
    open = std::vector<Open>();
}

void PreferencesDocumentParser::Gatherer::startDocument() {
    // Every parse starts from empty content and depth 0, so one parser can read several documents
    // in turn.
    clear();
    nodeDepth = 0;
}

void PreferencesDocumentParser::Gatherer::startElement(const XMLElementDecl& element,
                                                       const unsigned int, const XMLCh* const,
                                                       const RefVectorOf<XMLAttr>& attributes,
                                                       const XMLSize_t attributeCount,
                                                       const bool isEmpty, const bool) {
    const XMLCh* const name = element.getFullName();
    // Depth counts every element named node, whatever its parent, and is checked before the
    // increment: with maxNodeDepth 3, a fourth nested node throws.
    const bool isNode = isNamed(name, u"node");
    if (isNode) {
        throwIfTooDeep();
        ++nodeDepth;
    }
    std::uint32_t index = PreferencesDocumentContent::NONE;
    const Role role = add(name, &attributes, attributeCount, index);
    // Pushed after add, so inside add open.back() is still the parent; the new element starts with
    // no child.
    open.push_back(Open{role, index, PreferencesDocumentContent::NONE});
    // The parser reports no end of an empty element.
    if (isEmpty) {
        closeElement(isNode);
    }
}

void PreferencesDocumentParser::Gatherer::endElement(const XMLElementDecl& element,
                                                     const unsigned int, const bool,
                                                     const XMLCh* const) {
    closeElement(isNamed(element.getFullName(), u"node"));
}

void PreferencesDocumentParser::Gatherer::endDocument() {
    content.shrink();
}

void PreferencesDocumentParser::Gatherer::docPI(const XMLCh* const target, const XMLCh* const) {
    // An instruction before the document element is skipped; one inside an element is gathered
    // like a child element without attributes, which marks the result as an instruction, and it is
    // never pushed, so it gets no children.
    if (!open.empty()) {
        std::uint32_t index = PreferencesDocumentContent::NONE;
        add(target, nullptr, 0, index);
    }
}

void PreferencesDocumentParser::doctypeDecl(const DTDElementDecl& element,
                                            const XMLCh* const publicId,
                                            const XMLCh* const systemId, const bool hasIntSubset,
                                            const bool hasExtSubset) {
    if (hasIntSubset) {
        throwLogged<KrelXmlException>(L"krel_std::PreferencesDocumentParser::doctypeDecl",
                                      L"A document type declaration with an internal subset is not "
                                      L"accepted.");
    }
    SAXParser::doctypeDecl(element, publicId, systemId, hasIntSubset, hasExtSubset);
    // The external subset is never read, so the document declares no entity at all: read as
    // one without a document type declaration, a reference to any entity but the five
    // predefined ones is the error it is there, not a reference silently left out. The parser
    // lends its scanner only for reading; the scanner itself is the parser's own and not const.
    const_cast<XMLScanner&>(getScanner()).setHasNoDTD(true);
}

void PreferencesDocumentParser::entityDecl(const DTDEntityDecl&, const bool, const bool) {
    throwLogged<KrelXmlException>(L"krel_std::PreferencesDocumentParser::entityDecl",
                                  L"An entity declaration is not accepted.");
}

void PreferencesDocumentParser::Gatherer::throwIfTooDeep() {
    // Equality is enough because depth rises by one per node and this check runs before each rise;
    // with maxNodeDepth 0 even the first node throws.
    if (nodeDepth == maxNodeDepth) {
        throwLogged<KrelXmlException>(
            L"krel_std::PreferencesDocumentParser::Gatherer::startElement",
            L"Nodes are nested deeper than the limit of " + std::to_wstring(maxNodeDepth) +
                L" levels.");
    }
}

PreferencesDocumentParser::Gatherer::Role
PreferencesDocumentParser::Gatherer::add(const XMLCh* name, const RefVectorOf<XMLAttr>* attributes,
                                         XMLSize_t attributeCount, std::uint32_t& index) {
    // Only a preferences document element gets container 0 and the Preferences role; any other
    // name is kept, shortened, and its whole subtree is Ignored, with index 0 either way.
    if (open.empty()) {
        addDocumentElement(name);
        index = 0;
        return content.otherDocumentElement.empty() ? Role::Preferences : Role::Ignored;
    }
    const Open& parent = open.back();
    // Roles decide what is read: root only under preferences, node and map only under a container,
    // entry only under a map; anything else, and everything below it, is Ignored.
    if (parent.role == Role::Preferences && isNamed(name, u"root")) {
        index = addContainer(u"type", attributes, attributeCount);
        return Role::Container;
    }
    if (parent.role == Role::Container && isNamed(name, u"node")) {
        index = addContainer(u"name", attributes, attributeCount);
        return Role::Container;
    }
    if (parent.role == Role::Container && isNamed(name, u"map")) {
        // Only a container's one map is ever read: the entries of any further map are not.
        if (content.containers[parent.index].mapCount++ == 0) {
            index = static_cast<std::uint32_t>(content.maps.size());
            content.containers[parent.index].firstMap = index;
            addMap();
            // A map instruction still takes the container's map slot but never holds entries, as
            // it is never open.
            return attributes == nullptr ? Role::Ignored : Role::Map;
        }
        return Role::Ignored;
    }
    if (parent.role == Role::Map && isNamed(name, u"entry")) {
        addEntry(attributes, attributeCount);
    }
    return Role::Ignored;
}

void PreferencesDocumentParser::Gatherer::addDocumentElement(const XMLCh* name) {
    if (isNamed(name, u"preferences")) {
        content.containers.emplace_back();
        return;
    }
    // Twice the characters a message quotes, so that surrogate pairs still give enough.
    const std::size_t units = 2 * (StringUtils::QUOTED_TEXT_LIMIT + 1);
    content.otherDocumentElement.assign(name, std::min(units, XMLString::stringLen(name)));
}

std::uint32_t
PreferencesDocumentParser::Gatherer::addContainer(const XMLCh* namingAttribute,
                                                  const RefVectorOf<XMLAttr>* attributes,
                                                  XMLSize_t attributeCount) {
    const std::uint32_t index = static_cast<std::uint32_t>(content.containers.size());
    PreferencesDocumentContent::Container container;
    // A container made from an instruction has no attributes, and no name text is stored for it.
    container.instruction = attributes == nullptr;
    container.hasAttributes = attributeCount > 0;
    if (attributes != nullptr) {
        container.name =
            content.addText(findAttribute(*attributes, attributeCount, namingAttribute));
    }
    content.containers.push_back(container);
    Open& parent = open.back();
    PreferencesDocumentContent::Container& parentContainer = content.containers[parent.index];
    // The new container is chained after the parent's last child, or becomes its first child, so
    // siblings keep document order.
    ++parentContainer.childCount;
    if (parent.lastChild == PreferencesDocumentContent::NONE) {
        parentContainer.firstChild = index;
    } else {
        content.containers[parent.lastChild].nextSibling = index;
    }
    parent.lastChild = index;
    return index;
}

void PreferencesDocumentParser::Gatherer::addMap() {
    const std::uint32_t end = static_cast<std::uint32_t>(content.entries.size());
    // A new map starts as an empty range at the current end of entries; its entries stay
    // contiguous because only direct children of the open map add entries.
    content.maps.push_back(PreferencesDocumentContent::Map{end, end});
}

void PreferencesDocumentParser::Gatherer::addEntry(const RefVectorOf<XMLAttr>* attributes,
                                                   XMLSize_t attributeCount) {
    // An entry from an instruction keeps key INSTRUCTION and value NONE.
    PreferencesDocumentContent::Entry entry{PreferencesDocumentContent::INSTRUCTION,
                                            PreferencesDocumentContent::NONE};
    if (attributes != nullptr) {
        entry.key = content.addText(findAttribute(*attributes, attributeCount, u"key"));
        entry.value = content.addText(findAttribute(*attributes, attributeCount, u"value"));
    }
    content.entries.push_back(entry);
    // Extends the open map's range to cover the entry just added.
    content.maps[open.back().index].endEntry = static_cast<std::uint32_t>(content.entries.size());
}

void PreferencesDocumentParser::Gatherer::closeElement(bool isNode) {
    open.pop_back();
    // Only closing node elements lower the depth, and the guard keeps it from going below 0.
    if (isNode && nodeDepth > 0) {
        --nodeDepth;
    }
}

} // namespace krel_std
