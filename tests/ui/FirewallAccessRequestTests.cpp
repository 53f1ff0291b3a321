/*
 * Checks the firewall access request against a fake job the test can hold open. Overlapping starts
 * run one job. A rule found or added ends without a warning and is checked again on the next
 * start. A refusal warns once and stops further jobs. A job outliving its owner reports nothing.
 * With no job given, nothing runs.
 */
#include "support/MessageLoop.h"
#include "ui/FirewallAccessRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using corvanta::platform::FirewallRule;
using corvanta::ui::FirewallAccessRequest;

namespace
{
// Milliseconds the message loop is run while waiting for a condition.
constexpr int patience = 5000;

/** A firewall job that blocks until the test releases it with a result. */
class GatedJob
{
public:
    // Counts the start, then blocks until release supplies a result. The result is taken and
    // cleared, so a later run blocks again for its own answer.
    FirewallRule::Result run()
    {
        ++starts;
        std::unique_lock<std::mutex> lock (mutex);
        released.wait (lock, [this] { return result.has_value(); });
        auto answer = *result;
        result.reset();
        return answer;
    }

    void release (FirewallRule::Result answer)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            result = std::move (answer);
        }

        // Notified after the lock is dropped, so the woken run can take the mutex at once.
        released.notify_all();
    }

    // Atomic because run increments it on the thread the job runs on while the test polls it.
    std::atomic<int> starts { 0 };

private:
    std::mutex mutex;
    std::condition_variable released;
    std::optional<FirewallRule::Result> result;
};

struct Warning
{
    juce::String title, text;
};

struct Owner : juce::Component
{
    // Wires the request to this component, to the gated job, and to a warning sink that records
    // each title and text.
    Owner (GatedJob& job, std::vector<Warning>& warnings)
        : request (*this, [&job] { return job.run(); }, [&warnings] (const juce::String& title, const juce::String& text) { warnings.push_back ({ title, text }); })
    {
    }

    FirewallAccessRequest request;
};

// Runs the message loop until the condition holds or patience runs out, so calls posted to the
// message thread get their turn.
bool eventually (const std::function<bool()>& condition)
{
    return corvanta::test::runMessageLoopUntil (condition, patience);
}
} // namespace

TEST (FirewallAccessRequest, AFoundOrAddedRuleEndsQuietlyAndTheNextStartChecksAgain)
{
    GatedJob job;
    std::vector<Warning> warnings;
    Owner owner (job, warnings);

    // Two starts of the network side in quick succession launch one job.
    owner.request.ensureAccess();
    owner.request.ensureAccess();
    ASSERT_TRUE (eventually ([&] { return job.starts == 1; }));
    EXPECT_TRUE (owner.request.isCheckInProgress());

    // A result of true with nothing else ends the check without a warning or a refusal.
    job.release ({ true, {} });
    ASSERT_TRUE (eventually ([&] { return ! owner.request.isCheckInProgress(); }));
    EXPECT_FALSE (owner.request.wasRefused());
    EXPECT_TRUE (warnings.empty());

    owner.request.ensureAccess();
    ASSERT_TRUE (eventually ([&] { return job.starts == 2; }));
    job.release ({ true, {} });
    ASSERT_TRUE (eventually ([&] { return ! owner.request.isCheckInProgress(); }));
    EXPECT_EQ (job.starts, 2);
}

TEST (FirewallAccessRequest, ARefusalIsToldOnceAndNoFurtherJobRunsInThisRun)
{
    GatedJob job;
    std::vector<Warning> warnings;
    Owner owner (job, warnings);

    owner.request.ensureAccess();
    ASSERT_TRUE (eventually ([&] { return job.starts == 1; }));
    // The start-failure outcome with this code is interpreted as a refusal, as the warning and
    // wasRefused below show.
    job.release (FirewallRule::interpret ({ FirewallRule::AddOutcome::Kind::startFailed, 1223 }));

    ASSERT_TRUE (eventually ([&] { return warnings.size() == 1; }));
    EXPECT_EQ (warnings[0].title, "Local network access was not enabled");
    EXPECT_EQ (warnings[0].text, "Windows permission was not granted.\n\nCorvanta still works in this computer's browser.");
    EXPECT_TRUE (owner.request.wasRefused());
    EXPECT_FALSE (owner.request.isCheckInProgress());

    // A Reset of the network side asks no more.
    owner.request.ensureAccess();
    corvanta::test::runMessageLoopFor (100);
    EXPECT_EQ (job.starts, 1);
    EXPECT_EQ (warnings.size(), 1u);
}

TEST (FirewallAccessRequest, AJobThatEndsAfterItsOwnerWentAwayReachesNothing)
{
    GatedJob job;
    std::vector<Warning> warnings;
    // The job and the warning list are declared first, so they outlive the owner the test destroys
    // while the job is blocked.
    auto owner = std::make_unique<Owner> (job, warnings);

    owner->request.ensureAccess();
    ASSERT_TRUE (eventually ([&] { return job.starts == 1; }));

    // The program is closed while the permission prompt is open.
    owner = nullptr;
    // The job is released only after its owner is gone; its result must reach no callback.
    job.release (FirewallRule::interpret ({ FirewallRule::AddOutcome::Kind::startFailed, 1223 }));
    corvanta::test::runMessageLoopFor (200);

    EXPECT_TRUE (warnings.empty());
}

TEST (FirewallAccessRequest, WhereThereIsNoRuleToConfigureNothingRuns)
{
    juce::Component owner;
    // Built without a job or a warning sink, the request has nothing to run.
    FirewallAccessRequest request (owner);

    request.ensureAccess();
    EXPECT_FALSE (request.isCheckInProgress());
    corvanta::test::runMessageLoopFor (50);
    EXPECT_FALSE (request.wasRefused());
}
