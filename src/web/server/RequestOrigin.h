#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** False when the request names an Origin whose host and port differ from its Host
    header: another site's page is trying to drive the program through the visitor's
    browser. Requests without an Origin pass; "Origin: null" (a page opened from a file,
    or a sandboxed one) passes only when nullOriginAccepted.
*/
bool isRequestFromSameOrigin (const juce::String& headerBlock, bool nullOriginAccepted = false);

/** The names under which this computer is reached besides its addresses: "localhost", the
    name announced on the network (when there is one), and the computer's own name, alone
    and under ".local"; all in lower case.
*/
juce::StringArray namesOfThisComputer (const juce::String& announcedName);

/** True when the Host header names this computer in a way no other web site can borrow: an
    IP address or one of the given names (any letter case, a final dot ignored). A web site
    whose name was rebound to this computer's address still sends its own name as Host, so
    its pages are turned away even though the Origin matches the Host.
*/
bool isHostOfThisComputer (const juce::String& headerBlock, const juce::StringArray& ownNames);
} // namespace corvanta::web
