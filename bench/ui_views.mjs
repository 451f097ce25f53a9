#!/usr/bin/env node
// Opening each view of the page in Debian's Chromium, with a fake native side
// that answers every command at once: the long tasks (over 50 ms) seen while
// a view opens, by wall time and by the main thread's CPU time (from a trace) and the time from the press to the first frame that shows it,
// measured inside the page.
// Also the brotli size (quality 11, as the program embeds them) of the built
// script and style sheet together.
//
// Usage: (cd ui && npm run build) && node bench/ui_views.mjs [rounds] [width] [height]
// Prints one JSON line; results also go to bench/results/ui_views.json.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { fixtures, harness, keepResult, loadAverage, mainThreadTaskCpuMs, withBrowser } from './page_bench.mjs';

const { distDir } = harness;

const rounds = Number(process.argv[2] ?? 5);
const width = Number(process.argv[3] ?? 1280);
const height = Number(process.argv[4] ?? 800);

function brotliSizes() {
  const sizes = {};
  for (const name of readdirSync(join(distDir, 'assets'))) {
    if (!/\.(js|css)$/.test(name)) continue;
    const raw = readFileSync(join(distDir, 'assets', name));
    const packed = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
    sizes[name.endsWith('.js') ? 'script' : 'sheet'] = { raw: raw.length, brotli: packed.length };
  }
  const total = (sizes.script?.brotli ?? 0) + (sizes.sheet?.brotli ?? 0);
  return { ...sizes, brotliTotalBytes: total, brotliTotalKiB: Number((total / 1024).toFixed(1)) };
}

// Each step presses something and waits for the view it opens.
const STEPS = [
  { view: 'referrals', press: ['.vyk-tabbar__tab', 1], shows: '.vyk-ref-row' },
  { view: 'settings', press: ['.vyk-tabbar__tab', 2], shows: '.vyk-toggle' },
  { view: 'dashboard', press: ['.vyk-tabbar__tab', 0], shows: '.vyk-dash-vitals__strip' },
  { view: 'sign-in', press: ['.vyk-header__signin', 0], shows: '.vyk-login__form' },
  { view: 'back from sign-in', press: ['.vyk-login__back', 0], shows: '.vyk-header__signin' },
];

// Inside the page: press, then wait for the first frame in which the view's
// element is on screen. Milliseconds from the press to that frame.
function openInPage({ press: [selector, index], shows }) {
  return new Promise((resolve) => {
    const started = performance.now();
    document.querySelectorAll(selector)[index].click();
    const check = () => {
      const el = document.querySelector(shows);
      if (el && el.checkVisibility()) resolve(performance.now() - started);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

await withBrowser(async (chrome, server) => {
  const signedOut = { isLoggedIn: false, user: null, sessionExpiresAt: null };
  const { page, context } = await harness.newPage(chrome.browser, {
    answers: fixtures.referralAnswers({ get_auth_state: signedOut }),
    viewport: { width, height },
  });
  await page.addInitScript(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => list.getEntries().forEach((e) => window.__longTasks.push(e.duration))).observe({
      type: 'longtask',
      buffered: true,
    });
  });
  await page.goto(server.url + '/');
  await page.waitForSelector('.vyk-dash-vitals__strip');
  await page.waitForTimeout(1500);

  const perView = {};
  for (let round = 0; round < rounds; round += 1) {
    for (const step of STEPS) {
      await page.evaluate(() => (window.__longTasks = []));
      await chrome.browser.startTracing(page, { categories: ['toplevel'] });
      const openMs = await page.evaluate(openInPage, step);
      await page.waitForTimeout(400); // long tasks that follow the first frame
      const trace = JSON.parse((await chrome.browser.stopTracing()).toString());
      const tasks = await page.evaluate(() => window.__longTasks.slice());
      const entry = (perView[step.view] ??= {
        openMs: [],
        longTasksOver50ms: 0,
        longestTaskMs: 0,
        longestTaskCpuMs: 0,
        tasksOver50msCpu: 0,
      });
      entry.openMs.push(Math.round(openMs));
      entry.longTasksOver50ms += tasks.length;
      entry.longestTaskMs = Math.max(entry.longestTaskMs, Math.round(Math.max(0, ...tasks)));
      // The same tasks by the CPU time the page's main thread spent in them,
      // which a busy machine does not stretch.
      const cpu = mainThreadTaskCpuMs(trace);
      entry.longestTaskCpuMs = Math.max(entry.longestTaskCpuMs, Math.round(Math.max(0, ...cpu)));
      entry.tasksOver50msCpu += cpu.filter((ms) => ms > 50).length;
    }
  }
  for (const entry of Object.values(perView)) {
    const sorted = [...entry.openMs].sort((a, b) => a - b);
    entry.medianOpenMs = sorted[Math.floor(sorted.length / 2)];
  }
  const result = {
    rounds,
    viewport: `${width}x${height}`,
    assets: brotliSizes(),
    views: perView,
    chromium: chrome.browser.version(),
    loadAverage: loadAverage(),
  };
  keepResult('ui_views', result);
  await context.close();
});
