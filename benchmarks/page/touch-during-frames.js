'use strict';

// The browser's own share of a touch's delay while a page draws frames, without Corvanta's page:
// a bare page of 60 buttons in the phone's size (844x390 with touch), tapped through the DevTools
// protocol as the page tests tap, and with the mouse, while it is quiet, while it only asks for
// display frames (a requestAnimationFrame chain that draws nothing), and while every frame gives
// all 60 buttons a new colour, as a burst of feedback does. The time runs from the input event's
// own time stamp to its first listener on the page, both on the page's clock: the page's listener
// does nothing else, so every millisecond of it is the browser's wait. Compare it with
// tap-during-feedback.js, whose delays include this wait.
//
//     (cd tests/web && npm ci)
//     tests/support/run-isolated.sh node benchmarks/page/touch-during-frames.js [--rounds 15]

const path = require('node:path');
const { launchBrowser } = require(path.join(__dirname, '..', '..', 'tests', 'web', 'support', 'browser-harness'));

const rounds = Number(process.argv.includes('--rounds') ? process.argv[process.argv.indexOf('--rounds') + 1] : 15);

const buttons = Array.from({ length: 60 }, (_, index) =>
    `<div class="button" style="width:100px;height:40px;display:inline-block;margin:2px;border-radius:8px;background:linear-gradient(#333,#111);color:#eee">${index + 1}</div>`).join('');

const pageHtml = `<body style="margin:0;touch-action:none">${buttons}<script>
    window.delays = [];
    addEventListener('pointerdown', (event) => delays.push(performance.now() - event.timeStamp), true);
    // Thirty frames in a row (half a second), each recolouring every button or drawing nothing.
    window.startFrames = (recolour) => {
        let left = 30;
        const frame = () => {
            if (recolour)
                for (const button of document.querySelectorAll('.button'))
                    button.style.background = 'hsl(' + Math.floor(Math.random() * 360) + ', 70%, 40%)';
            if (--left > 0)
                requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
    };
</script></body>`;

function percentile(sorted, fraction) {
    return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}

async function main() {
    const browser = await launchBrowser();

    try {
        const context = await browser.newContext({ viewport: { width: 844, height: 390 }, hasTouch: true });
        const page = await context.newPage();
        await page.setContent(pageHtml);
        const cdp = await context.newCDPSession(page);

        console.log(`${rounds} taps a case`);
        console.log('| page | input | event to listener: median | p90 | max |');
        console.log('|---|---|---|---|---|');

        for (const frames of ['quiet', 'frames drawing nothing', 'frames recolouring 60 buttons']) {
            for (const input of ['touch', 'mouse']) {
                await page.evaluate(() => { window.delays.length = 0; });

                for (let round = 0; round < rounds; ++round) {
                    if (frames !== 'quiet')
                        await page.evaluate((recolour) => window.startFrames(recolour), frames.startsWith('frames recolouring'));

                    // Into the middle of the frames, then long enough for them to end.
                    await page.waitForTimeout(40);

                    if (input === 'touch') {
                        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 50, y: 20 }] });
                        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
                    } else {
                        await page.mouse.move(50, 20);
                        await page.mouse.down();
                        await page.mouse.up();
                    }

                    await page.waitForTimeout(600);
                }

                const delays = (await page.evaluate(() => window.delays.slice())).sort((a, b) => a - b);
                console.log(`| ${frames} | ${input} | ${percentile(delays, 0.5).toFixed(1)} ms | ${percentile(delays, 0.9).toFixed(1)} ms | ${delays.at(-1).toFixed(1)} ms |`);
            }
        }
    } finally {
        await browser.close();
    }
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
