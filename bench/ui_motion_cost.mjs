#!/usr/bin/env node
// Frame rate and CPU of the dashboard in Debian's Chromium (software
// rendering, every card live with readings that change on every poll), with
// the page's decorative motion running against the same page with all of it
// paused, side by side: the two states alternate in slices of 6 s (three
// 2-s windows each) so both see the same machine load. Motion is paused the
// way the page pauses it, by `vyk-window-idle` on the root element.
//
// Frames are counted in 2-s windows as the page's frame-rate monitor counts
// them; CPU is the time used by all of Chromium's processes (from /proc).
//
// Usage: (cd ui && npm run build) && node bench/ui_motion_cost.mjs [seconds per state] [width] [height]
// Prints one JSON line; results also go to bench/results/ui_motion_cost.json.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { fixtures, frameWindowsScript, harness, keepResult, movingReadingsScript, round1, withBrowser } from './page_bench.mjs';

const seconds = Number(process.argv[2] ?? 30);
const width = Number(process.argv[3] ?? 1280);
const height = Number(process.argv[4] ?? 800);
const SLICE_MS = 6000;
const TICKS = 100; // USER_HZ on Linux

function descendants(pid) {
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.pop();
    let children = '';
    try {
      children = readFileSync(`/proc/${parent}/task/${parent}/children`, 'utf8');
    } catch {
      continue;
    }
    for (const child of children.split(/\s+/).filter(Boolean)) {
      found.push(Number(child));
      queue.push(Number(child));
    }
  }
  return found;
}

function cpuSeconds(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(')').pop().trim().split(/\s+/);
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the process ended
    }
  }
  return total / TICKS;
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

await withBrowser(async (chrome, server) => {
  const answers = fixtures.liveAnswers({ get_care_status: { preinstallHours: 0 } });
  const { page, context } = await harness.newPage(chrome.browser, { answers, viewport: { width, height } });
  await page.addInitScript(movingReadingsScript);
  await page.addInitScript(frameWindowsScript);
  await page.goto(server.url + '/');
  await page.waitForSelector('.vyk-dash-hero');
  await page.waitForTimeout(3000);

  const states = { motion: { windows: [], cpu: 0, wall: 0, loads: [] }, paused: { windows: [], cpu: 0, wall: 0, loads: [] } };
  const slices = Math.ceil((seconds * 1000) / SLICE_MS);
  let lowSeen = false;
  for (let i = 0; i < slices; i++) {
    for (const name of ['motion', 'paused']) {
      await page.evaluate((paused) => document.documentElement.classList.toggle('vyk-window-idle', paused), name === 'paused');
      const pids = descendants(process.pid);
      const cpu0 = cpuSeconds(pids);
      const wall0 = Date.now();
      const slice = await page.evaluate(async (ms) => {
        const end = performance.now() + ms;
        const { windows, lowSeen } = await window.__frameWindows((t) => t >= end);
        return { windows, low: lowSeen };
      }, SLICE_MS);
      const s = states[name];
      s.cpu += cpuSeconds(pids) - cpu0;
      s.wall += (Date.now() - wall0) / 1000;
      s.windows.push(...slice.windows);
      s.loads.push(loadavg()[0]);
      lowSeen ||= slice.low;
    }
  }
  const summary = (s) => ({
    medianFps: round1(median(s.windows)),
    minFps: round1(Math.min(...s.windows)),
    windows: s.windows.map(round1),
    cpuPercent: round1((s.cpu / s.wall) * 100),
    loadAverage: s.loads.map(round1),
  });
  const result = {
    viewport: `${width}x${height}`,
    secondsPerState: seconds,
    motion: summary(states.motion),
    paused: summary(states.paused),
    lowModeSeen: lowSeen,
    chromium: chrome.browser.version(),
  };
  keepResult('ui_motion_cost', result);
  console.log(
    `motion: median ${result.motion.medianFps} fps, lowest window ${result.motion.minFps} (goal: median >= 58, none under 40); ` +
      `paused: median ${result.paused.medianFps}, lowest ${result.paused.minFps}; ` +
      `CPU motion ${result.motion.cpuPercent} % vs paused ${result.paused.cpuPercent} %; load ${round1(loadavg()[0])}`,
  );
  await context.close();
});
