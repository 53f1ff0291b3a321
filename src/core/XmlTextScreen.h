#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace corvanta::core
{
/** Decides whether a text may be handed to the framework's XML parser, and parses only
    texts that pass.

    The framework's parser assumes friendly input: a processing instruction inside an
    element followed by text makes it loop for ever, a document type brings entity
    expansion and file reads, deep nesting recurses until the stack runs out, and a
    character reference cut short reads past the end. So every text the program reads
    as XML is screened first, and only a plain well-formed document passes: UTF-8 without
    zero bytes, at most an XML declaration in front, elements with quoted attributes,
    text, comments and CDATA sections, references to the five predefined entities or to
    characters, matching end tags, nesting no deeper than maximumDepth, and nothing after
    the root element but white space and comments. Everything the framework's XML writer
    produces from valid Unicode passes (it writes control characters as character references,
    which this screen accepts where strict XML would not: files that earlier builds of the
    program wrote hold them, though CheckedXmlWriter no longer lets any through); a reference to a surrogate, which
    it writes for a text that is not valid Unicode, does not (but see parse).
*/
struct XmlTextScreen
{
    static constexpr int maximumDepth = 64;

    /** The framework checks a file's root name on its first 8 KB alone; a root start tag
        that ends later could be cut inside a character reference there.
    */
    static constexpr size_t maximumRootTagEnd = 4096;

    static bool accepts (const void* data, size_t size);

    /** The document element of a text that passes the screen (a UTF-8 byte order mark in
        front is skipped); nullptr when the screen refuses it or it holds no element. Text
        that begins with a UTF-16 byte order mark is turned into UTF-8 first, and screened
        as such when it is well-formed UTF-16. References to surrogates, as earlier builds
        of the program wrote them, are read as the characters they encode: a pair of them
        right after each other as the one character of the pair, any other as U+FFFD.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

    /** As parse, for a file's whole content; nullptr when it cannot be read. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);
};
} // namespace corvanta::core
