/**
 * A poll that waits its period, runs, and only then waits again, so a slow program stretches
 * the period instead of piling requests up.
 */
export function createPoll(periodMs, run) {
    let timer = 0;
    let generation = 0;

    function schedule(ownGeneration) {
        timer = setTimeout(async () => {
            timer = 0;

            try {
                await run();
            } catch (error) {
                // A failed run is retried by the next one.
            }

            if (ownGeneration === generation)
                schedule(ownGeneration);
        }, periodMs);
    }

    return {
        isRunning: () => generation % 2 === 1,
        start() {
            if (generation % 2 === 1)
                return;

            generation += 1;
            schedule(generation);
        },
        stop() {
            if (generation % 2 === 0)
                return;

            generation += 1;
            clearTimeout(timer);
            timer = 0;
        },
    };
}
