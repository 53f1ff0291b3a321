// Runs the multicast DNS responder on the addresses of the network namespace it is started
// in, until SIGTERM or SIGINT; then it stops it, which sends the goodbyes. Prints one line
// per event on standard output for the test that drives it: "failed <error>" for each start
// that failed (it tries again every 500 ms, as the bridge does on its timer), then
// "started <addresses>", "addresses <addresses>" after each change, and "stopped".

#include "platform/NetworkAdapters.h"
#include "web/mdns/BridgeMdnsPublisher.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace
{
void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}
} // namespace

int main()
{
    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t quitSignals;
    sigemptyset (&quitSignals);
    sigaddset (&quitSignals, SIGTERM);
    sigaddset (&quitSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &quitSignals, nullptr);

    using corvanta::web::BridgeMdnsPublisher;
    BridgeMdnsPublisher publisher;
    publisher.onAddressesChanged = [] (const juce::String& addresses) { printLine ("addresses " + addresses); };

    // A veth link may not carry yet when the test starts this program.
    for (juce::String error; ! publisher.start (error);)
    {
        printLine ("failed " + error);
        timespec pause { 0, 500 * 1000 * 1000 };

        if (sigtimedwait (&quitSignals, nullptr, &pause) > 0)
            return 1;
    }

    juce::StringArray machineAddresses;

    for (const auto& adapterAddress : corvanta::platform::listAdapterAddresses())
        machineAddresses.add (adapterAddress.address);

    printLine ("started " + BridgeMdnsPublisher::getCandidateAddresses (machineAddresses, {}).joinIntoString (","));

    int received = 0;
    sigwait (&quitSignals, &received);

    publisher.stop();
    printLine ("stopped");
    return 0;
}
