#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace corvanta::test
{
/** Generated JSON texts for comparing the program's readers with the framework's parser, and
    the framework's parser as the program used it before it had readers of its own.
*/
namespace JsonCorpus
{
    /** Scalars of every JSON kind and of the forms that the framework converts in its own ways:
        fractions, exponents, numbers past the int range, texts that look like numbers or words,
        single-quoted strings, escapes, characters beyond ASCII. */
    const std::vector<std::string>& scalars();

    /** One value: mostly a scalar, sometimes an object or array of further values. */
    std::string makeValue (juce::Random& random, int depthLeft);

    /** An object with the given members in order, written with varying white space. */
    std::string makeObject (juce::Random& random, const std::vector<std::pair<std::string, std::string>>& members);

    /** A value nested in depth arrays and objects. */
    std::string nest (const std::string& value, int depth);

    /** The text with one to three random edits: a character removed, inserted or replaced, or the end cut off. */
    std::string mutate (juce::Random& random, const std::string& text);

    /** False for texts on which the framework's parser misbehaves (reads past the text after a
        lone minus, or overflows on a long run of digits): those are never given to it. */
    bool isSafeForTheFrameworksParser (const juce::String& text);

    /** JSON as the program read it before: the depth check, then the framework's parser;
        except that an escaped surrogate pair, of which the framework made two broken halves,
        is the one character it encodes, and a lone escaped half U+FFFD, as the program's
        readers now read them. */
    bool parseWithTheFramework (const juce::String& text, int maximumDepth, juce::var& result);

    /** Whether two values are the same: the same kinds, values, member names in order and elements. */
    bool sameValue (const juce::var& a, const juce::var& b);
}
} // namespace corvanta::test
