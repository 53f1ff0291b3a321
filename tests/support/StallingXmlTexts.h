#pragma once

namespace corvanta::test
{
struct StallingXmlText
{
    const char* what;
    const char* text;
};

/** Texts on which the framework's XML parser never returns: it skips a processing
    instruction while looking for white space inside an element and then rolls back to
    before it. ("?" "?>" keeps the compiler from reading a trigraph.)
*/
inline constexpr StallingXmlText stallingXmlTexts[] = {
    { "processing instructions around an element", "<?" "?><S v=\"\"><?" "?>U" },
    { "processing instruction and text in a store", "<PROPERTIES><VALUE name=\"windowX\" val=\"5\"/><?x?>U</PROPERTIES>" },
};
} // namespace corvanta::test
