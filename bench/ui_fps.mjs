#!/usr/bin/env node
// Frame rate of the dashboard with every card live: the built page in
// Debian's Chromium, a fake native side answering every poll with changing
// readings, 30 s measured after a short warm-up. Frames are counted in 2-s
// windows exactly as the page's frame-rate monitor counts them; the
// monitor's own report (report_ui_fps) and whether it switched on low mode
// are recorded beside them.
//
// Usage: (cd ui && npm run build) && node bench/ui_fps.mjs [seconds] [width] [height]
// Prints one JSON line; results also go to bench/results/ui_fps.json.
import {
  fixtures,
  frameWindowsScript,
  harness,
  keepResult,
  loadAverage,
  movingReadingsScript,
  withBrowser,
} from './page_bench.mjs';

const seconds = Number(process.argv[2] ?? 30);
const width = Number(process.argv[3] ?? 1280);
const height = Number(process.argv[4] ?? 800);

await withBrowser(async (chrome, server) => {
  const answers = fixtures.liveAnswers({ get_care_status: { preinstallHours: 0 } });
  const { page, context } = await harness.newPage(chrome.browser, { answers, viewport: { width, height } });
  await page.addInitScript(movingReadingsScript);
  await page.addInitScript(frameWindowsScript);
  await page.goto(server.url + '/');
  await page.waitForSelector('.vyk-dash-hero');
  await page.waitForTimeout(3000);
  const started = Date.now();
  const sample = await page.evaluate(async (ms) => {
    const longTasks = [];
    new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration))).observe({ type: 'longtask' });
    const end = performance.now() + ms;
    const { windows, lowSeen } = await window.__frameWindows((t) => t >= end);
    const reports = window.__fake.calls.filter((c) => c.cmd === 'report_ui_fps').map((c) => c.args);
    return { windows, lowSeen, reports, longTasks, rootClass: document.documentElement.className };
  }, seconds * 1000);
  const w = sample.windows;
  const mean = w.reduce((a, b) => a + b, 0) / Math.max(1, w.length);
  const result = {
    seconds: (Date.now() - started) / 1000,
    viewport: `${width}x${height}`,
    windows: w.map((v) => Number(v.toFixed(1))),
    meanFps: Number(mean.toFixed(1)),
    minFps: Number(Math.min(...w).toFixed(1)),
    monitorReports: sample.reports,
    longTasksOver50ms: sample.longTasks.length,
    longestTaskMs: Math.round(Math.max(0, ...sample.longTasks)),
    lowModeSeen: sample.lowSeen,
    chromium: chrome.browser.version(),
    loadAverage: loadAverage(),
  };
  keepResult('ui_fps', result);
  await context.close();
});
