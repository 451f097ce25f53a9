// The update overlay in Chromium, driven by update events that the fake
// native side delivers through the real bridge script.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { calls, it, newPage, screenshotPath, together, useBrowser } from './harness.mjs';
import { liveAnswers } from './fixtures.mjs';

const env = useBrowser();

async function open({ slow = false } = {}) {
  const p = await newPage(env.chrome.browser, { answers: liveAnswers(), clock: true, slow });
  await p.page.goto(env.server.url + '/', { waitUntil: 'domcontentloaded' });
  await p.page.clock.runFor(100);
  await p.page.waitForSelector('.vyk-tabbar', { state: 'attached' });
  await p.page.waitForFunction(
    () => window.__fake.calls.filter((c) => c.cmd === 'plugin:event|listen').length === 4,
  );
  return p;
}

// Delivers one event to the page's listener of that name, as the native side does.
async function emit(page, event, payload) {
  await page.evaluate(
    ({ event, payload }) => {
      const listen = window.__fake.calls.find((c) => c.cmd === 'plugin:event|listen' && c.args.event === event);
      window.__VYK_BRIDGE__._deliver({ kind: 'event', handler: listen.args.handler, event, eventId: 1, payload });
    },
    { event, payload },
  );
}

const text = (page, selector) => page.locator(selector).textContent();

describe('update overlay', together, () => {
  it('covers the window while an update downloads and installs', async () => {
    const { page, context, errors } = await open();
    assert.equal(await page.locator('.vyk-update-overlay').count(), 0);
    await emit(page, 'update-found', { fromVersion: '0.10.1', version: '0.11.0' });
    await emit(page, 'update-progress', { downloaded: 52428800, percent: 50, total: 104857600 });
    assert.equal(await text(page, '.vyk-update-overlay__status'), 'UPDATING TO v0.11.0');
    assert.equal(await text(page, '.vyk-update-overlay__details'), '50.0 / 100.0 MB · 50%');
    // The fill follows width changes in 0.2 s, on real time.
    await page.waitForFunction(() => {
      const bar = document.querySelector('.vyk-update-overlay__progress').getBoundingClientRect();
      const fill = document.querySelector('.vyk-update-overlay__progress-fill').getBoundingClientRect();
      return Math.round((fill.width / (bar.width - 2)) * 100) === 50;
    });
    const look = await page.evaluate(() => {
      const style = (s) => getComputedStyle(document.querySelector(s));
      const layer = style('.vyk-update-overlay');
      const bar = document.querySelector('.vyk-update-overlay__progress').getBoundingClientRect();
      const fill = document.querySelector('.vyk-update-overlay__progress-fill').getBoundingClientRect();
      const status = style('.vyk-update-overlay__status');
      const panel = document.querySelector('.vyk-update-overlay__panel').getBoundingClientRect();
      return {
        position: layer.position,
        zIndex: layer.zIndex,
        background: layer.backgroundColor,
        animation: layer.animationName,
        barHeight: bar.height,
        fillShare: Math.round((fill.width / (bar.width - 2)) * 100),
        statusSize: status.fontSize,
        statusColour: status.color,
        panelWidth: panel.width,
        panelCentre: Math.round(panel.left + panel.width / 2),
      };
    });
    assert.deepEqual(look, {
      position: 'fixed',
      zIndex: '1000',
      background: 'rgba(0, 0, 0, 0.92)',
      animation: 'vyk-update-overlay-in',
      barHeight: 6,
      fillShare: 50,
      statusSize: '11px',
      statusColour: 'rgb(85, 85, 85)',
      panelWidth: 520,
      panelCentre: 640,
    });
    await page.screenshot({ path: screenshotPath('update-downloading') });

    await emit(page, 'update-installing', null);
    assert.equal(await text(page, '.vyk-update-overlay__status'), 'INSTALLING v0.11.0');
    assert.equal(await text(page, '.vyk-update-overlay__sub'), 'Restarting now…');
    assert.equal(
      await page.locator('.vyk-update-overlay__progress-fill--pulse').evaluate((e) => getComputedStyle(e).animationName),
      'vyk-update-pulse',
    );
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a key failure stays with its two buttons; an ordinary one hides after 8 s', async () => {
    const { page, context, errors } = await open({ slow: true });
    await emit(page, 'update-found', { fromVersion: '0.10.1', version: '0.11.0' });
    await emit(page, 'update-installing', null);
    await emit(page, 'update-failed', { error: 'The signature was created with a different key than the one provided' });
    assert.equal(await text(page, '.vyk-update-overlay__status'), 'REINSTALL REQUIRED');
    await page.screenshot({ path: screenshotPath('update-reinstall') });
    await page.clock.runFor(20000);
    await page.getByText('OPEN DOWNLOAD PAGE').click();
    const opened = await calls(page, 'plugin:opener|open_url');
    assert.match(opened.at(-1).args.url, /^https:\/\/[^/]+\/vyk-zelt$/);
    await page.getByText('DISMISS').click();
    assert.equal(await page.locator('.vyk-update-overlay').count(), 0);

    await emit(page, 'update-failed', { error: 'error sending request for url (x): timed out' });
    assert.equal(await text(page, '.vyk-update-overlay__status'), 'UPDATE FAILED');
    assert.equal(await text(page, '.vyk-update-overlay__error'), 'error sending request for url (x): timed out');
    await page.clock.runFor(7900);
    assert.equal(await page.locator('.vyk-update-overlay').count(), 1);
    await page.clock.runFor(200);
    assert.equal(await page.locator('.vyk-update-overlay').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
