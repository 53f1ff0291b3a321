#include "QrCodeReader.h"

#include "ScreenCapture.h"

namespace corvanta::test
{
juce::String readQrCode (const juce::Image& image)
{
    // A file of this call's own: a picture kept under a fixed name is rewritten by any other run
    // of the same test, and a reader that caught it half written found no code.
    const juce::TemporaryFile file (".png");

    if (! ScreenCapture::savePng (image, file.getFile()))
        return {};

    juce::ChildProcess reader;

    if (! reader.start ({ "zbarimg", "--raw", "-q", "-Sbinary", file.getFile().getFullPathName() }, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = reader.readAllProcessOutput();
    reader.waitForProcessToFinish (10000);
    return output.endsWithChar ('\n') ? output.dropLastCharacters (1) : output;
}
} // namespace corvanta::test
