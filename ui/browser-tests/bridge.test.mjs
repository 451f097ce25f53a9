// The page against a fake native side behind the real bridge script, with
// the page's clock under the test's control.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { calls, it, newPage, screenshotPath, together, useBrowser, visibilityControl } from './harness.mjs';
import { liveAnswers, snapshot } from './fixtures.mjs';

const env = useBrowser();

// `slow` for the tests that run minutes of page time and check no motion
// and no frame rate (see newPage).
async function open(answers, { path = '/', viewport = { width: 1280, height: 800 }, slow = false } = {}) {
  const p = await newPage(env.chrome.browser, { answers, clock: true, slow, init: [visibilityControl], viewport });
  await p.page.goto(env.server.url + path, { waitUntil: 'domcontentloaded' });
  await p.page.clock.runFor(100);
  await p.page.waitForSelector('.vyk-tabbar', { state: 'attached' });
  await p.page.clock.runFor(100);
  // The first snapshot and thermal answer are on screen.
  await p.page.waitForSelector('.vyk-dash-vitals__strip', { state: 'attached' });
  await p.page.waitForFunction(() => document.querySelector('.vyk-header__status-sub')?.textContent !== 'live vitals');
  return p;
}

const count = async (page, cmd) => (await calls(page, cmd)).length;

describe('with the bridge', together, () => {
  it('a failed get_auth_state counts as signed out', async () => {
    const { page, context, errors } = await open(liveAnswers({ get_auth_state: { reject: 'boom' } }));
    assert.equal(await page.locator('.vyk-header__signin').textContent(), 'SIGN IN');
    await page.waitForSelector('.vyk-dashboard');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows live answers and records each command with its arguments', async () => {
    const { page, context, errors } = await open(liveAnswers());
    const text = await page.locator('.vyk-dashboard').textContent();
    for (const expected of ['5,000', 'SERVICE DUE', 'BOOK YOUR SERVICE', '2 services on file', 'HOURS SINCE LAST SERVICE', '2.35', '1000', 'i7-9700K CPU', 'RX 7900 XTX', '999MHz', '1.00GHz', 'BENCH-RIG', '1d 2h', '4,990 h', 'C:']) {
      assert.ok(text.includes(expected), `missing ${expected}`);
    }
    assert.equal(await page.locator('.vyk-header__status-sub').textContent(), 'GPU 83°C');
    assert.equal(await page.locator('.vyk-header__account-name').textContent(), 'ADA');
    // No driver version: five figures in the strip.
    assert.equal(await page.locator('.vyk-dash-vitals__strip > *').count(), 5);
    // PING 86 ms is WATCH; the empty disk reads 0 %.
    assert.equal(await page.locator('.vyk-net-top__panel >> nth=2').getAttribute('class'), 'vyk-net-top__panel vyk-health--warn');
    assert.equal(await page.locator('.vyk-dash-storage .vyk-meter__value >> nth=1').textContent(), '0%');
    const first = await calls(page);
    const names = new Set(first.map((c) => c.cmd));
    for (const cmd of ['get_auth_state', 'get_rig_health', 'get_service_state', 'get_thermal_status', 'get_care_status', 'get_dashboard_layout']) {
      assert.ok(names.has(cmd), `no ${cmd}`);
    }
    assert.ok(first.every((c) => c.args && typeof c.args === 'object' && !Array.isArray(c.args)));
    await page.screenshot({ path: screenshotPath('live-dashboard-1280x800'), animations: 'disabled' });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('the layout decides the card order', async () => {
    const { page, context } = await open(liveAnswers({ get_dashboard_layout: { order: ['storage', 'hero', 'charts'], hidden: ['perf', 'charts'] } }));
    assert.deepEqual(
      await page.locator('[data-card-id]').evaluateAll((els) => els.map((e) => e.dataset.cardId)),
      ['storage', 'hero', 'vitals', 'util', 'clocks', 'thermal', 'identity', 'inclusions'],
    );
    await context.close();
  });

  it('polls on the timer table and keeps the last answer through failures', async () => {
    const { page, context } = await open(liveAnswers(), { slow: true });
    const base = { rig: await count(page, 'get_rig_health'), thermal: await count(page, 'get_thermal_status'), service: await count(page, 'get_service_state'), care: await count(page, 'get_care_status') };
    assert.deepEqual(base, { rig: 1, thermal: 2, service: 1, care: 1 });
    await page.evaluate(() => (window.__fake.answers.get_rig_health = { reject: 'gone' }));
    await page.clock.runFor(5000);
    assert.equal(await count(page, 'get_rig_health'), 2);
    assert.equal(await count(page, 'get_thermal_status'), 4);
    assert.ok((await page.locator('.vyk-dashboard').textContent()).includes('BENCH-RIG'));
    await page.clock.runFor(55000);
    assert.equal(await count(page, 'get_rig_health'), 13);
    assert.equal(await count(page, 'get_service_state'), 2);
    assert.equal(await count(page, 'get_care_status'), 2);
    assert.equal(await count(page, 'get_dashboard_layout'), 1);
    await context.close();
  });

  it('a hidden document stops the polls but not the plain timers; visible again calls at once', async () => {
    const { page, context } = await open(liveAnswers(), { slow: true });
    await page.evaluate(() => window.__setHidden(true));
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('vyk-window-hidden')), true);
    const before = { rig: await count(page, 'get_rig_health'), care: await count(page, 'get_care_status') };
    await page.clock.runFor(120000);
    assert.equal(await count(page, 'get_rig_health'), before.rig);
    assert.equal(await count(page, 'get_thermal_status'), 2);
    assert.equal(await count(page, 'get_care_status'), before.care + 2);
    await page.evaluate(() => window.__setHidden(false));
    await page.clock.runFor(10);
    assert.equal(await count(page, 'get_rig_health'), before.rig + 1);
    assert.equal(await count(page, 'get_thermal_status'), 4);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('vyk-window-hidden')), false);
    await page.evaluate(() => window.__setFocused(false));
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('vyk-window-idle')), true);
    await context.close();
  });

  it('leaving the dashboard stops its polls; coming back starts afresh', async () => {
    const { page, context } = await open(liveAnswers(), { slow: true });
    await page.clock.runFor(15000);
    // Four snapshots so far: the live chart has left its collecting note.
    await page.waitForSelector('.vyk-perf__collecting', { state: 'detached' });
    await page.click('.vyk-tabbar__tab >> nth=2');
    const left = await count(page, 'get_rig_health');
    await page.clock.runFor(20000);
    assert.equal(await count(page, 'get_rig_health'), left);
    await page.click('.vyk-tabbar__tab >> nth=0');
    await page.clock.runFor(10);
    assert.equal(await count(page, 'get_rig_health'), left + 1);
    assert.equal(await count(page, 'get_dashboard_layout'), 2);
    assert.equal(await page.locator('.vyk-perf__collecting').count(), 1);
    await context.close();
  });

  it('the performance card asks the history on a 60 s timer only while a history range is chosen', async () => {
    const answers = liveAnswers({
      get_history_daily: { gpu_util: [{ day: '2026-12-01', min: 10, avg: 40, max: 90, samples: 3 }] },
    });
    const { page, context } = await open(answers, { slow: true });
    // The chat asks for 30 days once when it mounts.
    const chat = await count(page, 'get_history_daily');
    assert.equal(chat, 1);
    await page.click('.vyk-perf__range-btn >> text=30 DAYS');
    await page.clock.runFor(10);
    assert.deepEqual((await calls(page, 'get_history_daily')).slice(chat).map((c) => c.args), [{ days: 30 }]);
    await page.waitForSelector('.vyk-perf__svg[aria-label]');
    assert.equal(await page.locator('.vyk-perf__svg').getAttribute('aria-label'), '1 days of daily-aggregate GPU/CPU/temperature.');
    await page.clock.runFor(60000);
    assert.equal(await count(page, 'get_history_daily'), chat + 2);
    await page.click('.vyk-perf__range-btn >> text=5 MIN');
    await page.clock.runFor(120000);
    assert.equal(await count(page, 'get_history_daily'), chat + 2);
    // 27 snapshots so far: the live chart draws.
    assert.match(await page.locator('.vyk-perf__svg').getAttribute('aria-label'), /^Last \d+ samples of GPU utilization/);
    await page.locator('.vyk-perf').screenshot({ path: screenshotPath('live-perf'), animations: 'disabled' });
    await context.close();
  });

  it('the frame-rate monitor reports once past 30 s, never before', async () => {
    const { page, context } = await open(liveAnswers());
    await page.clock.runFor(29000);
    assert.equal(await count(page, 'report_ui_fps'), 0);
    await page.clock.runFor(4000);
    const reports = await calls(page, 'report_ui_fps');
    assert.equal(reports.length, 1);
    assert.equal(typeof reports[0].args.fps, 'number');
    assert.equal(reports[0].args.lowMode, false);
    assert.equal(Math.round(reports[0].args.fps * 10), reports[0].args.fps * 10);
    await context.close();
  });

  it('errors outside rendering are reported once each and change nothing on screen', async () => {
    const { page, context } = await open(liveAnswers({ report_frontend_error: { reject: 'no' } }));
    await page.evaluate(() => {
      // A listener's exception is reported, not thrown to the caller (an
      // inline script would be refused by the page's policy).
      const button = document.createElement('button');
      button.addEventListener('click', () => {
        throw new Error('thrown later');
      });
      button.click();
      Promise.reject(new Error('nobody caught me'));
    });
    await page.clock.runFor(50);
    const reports = (await calls(page, 'report_frontend_error')).map((c) => c.args.message);
    assert.deepEqual(reports.sort(), ['uncaught: Uncaught Error: thrown later', 'unhandled rejection: nobody caught me']);
    assert.equal(await page.locator('.vyk-dashboard').count(), 1);
    await context.close();
  });

  it('booking and news links go through the URL opener', async () => {
    const news = [{ id: 'n1', title: 'T', body: 'B', source: 'update', sourceLabel: 'Update', sourceIcon: '⬆', externalUrl: 'https://vyk-zelt.example/n1', version: '1.0.0', publishedAt: '2026-11-30T12:00:00Z' }];
    const { page, context } = await open(liveAnswers({ get_news_feed: news }));
    await page.click('.vyk-dash-hero__cta');
    await page.clock.runFor(10);
    assert.equal(await page.locator('.vyk-dash-hero__cta').isDisabled(), true);
    await page.clock.runFor(1200);
    assert.equal(await page.locator('.vyk-dash-hero__cta').isDisabled(), false);
    await page.click('.vyk-header__news');
    await page.clock.runFor(10);
    assert.equal(await page.locator('.vyk-news-item__time').textContent(), '1d ago');
    await page.click('.vyk-news-item__link');
    await page.clock.runFor(10);
    assert.deepEqual((await calls(page, 'plugin:opener|open_url')).map((c) => c.args), [
      { url: 'https://vyk-zelt.example/care/book' },
      { url: 'https://vyk-zelt.example/n1' },
    ]);
    assert.equal(await count(page, 'get_news_feed'), 1);
    await context.close();
  });

  it('sign-out closes the menu and offers SIGN IN even when logout fails', async () => {
    const { page, context } = await open(liveAnswers({ logout: { reject: 'HTTP error: offline' } }));
    await page.click('.vyk-header__account-btn');
    await page.click('.vyk-header__menu-action');
    await page.clock.runFor(10);
    await page.waitForSelector('.vyk-header__signin');
    assert.equal(await count(page, 'logout'), 1);
    await context.close();
  });

  it('a throttled snapshot shows THROTTLING at any temperature', async () => {
    const hot = { ...snapshot, isThrottled: true, gpuTemp: { ...snapshot.gpuTemp, current: 40 } };
    const { page, context } = await open(liveAnswers({ get_rig_health: hot, get_thermal_status: { available: true, hottestC: 84, throttleC: 83, throttling: true } }));
    await page.waitForSelector('.vyk-dash-thermal--limited');
    assert.equal(await page.locator('.vyk-vitals__meta').textContent(), 'THROTTLING DETECTED');
    assert.match(await page.locator('.vyk-vitals__pill >> nth=0').textContent(), /THROTTLING/);
    assert.equal(await page.locator('.vyk-header__status-label').textContent(), 'RUNNING HOT');
    await page.waitForSelector('.vyk-dash-thermal--limited');
    await context.close();
  });
});
