// What the page benchmarks share: the browser tests' harness and fixtures,
// one run with a static server and Chromium that are always closed, readings
// that move on every poll, the renderer's main-thread task times from a
// trace, and how a result is printed and kept under bench/results/.
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const testsDir = join(here, '..', 'ui', 'browser-tests');
export const harness = await import(join(testsDir, 'harness.mjs'));
export const fixtures = await import(join(testsDir, 'fixtures.mjs'));

// Runs body(chrome, server) with the built page served on 127.0.0.1 and a
// browser launched; both are closed whatever happens.
export async function withBrowser(body) {
  const server = await harness.startServer();
  try {
    const chrome = await harness.launchBrowser();
    try {
      return await body(chrome, server);
    } finally {
      await chrome.close();
    }
  } finally {
    await server.close();
  }
}

// An init script with the benches' frame counter: window.__frameWindows(done)
// counts frames as the page's monitor does, in 2-s windows, until done(t)
// says to stop at frame time t, and notes whether the page entered low mode.
export const frameWindowsScript = `window.__frameWindows = (done) => new Promise((resolve) => {
  const windows = [];
  let frames = 0;
  let start = performance.now();
  let lowSeen = false;
  const tick = (t) => {
    frames += 1;
    if (t - start >= 2000) {
      windows.push((frames * 1000) / (t - start));
      frames = 0;
      start = t;
    }
    if (document.documentElement.classList.contains('vyk-low-fps')) lowSeen = true;
    if (done(t)) resolve({ windows, lowSeen });
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});`;

// An init script that makes get_rig_health answer with readings that move
// on every poll, so every sparkline, meter and the live chart keep changing.
export const movingReadingsScript = `window.addEventListener('DOMContentLoaded', () => {
  let n = 0;
  const base = ${JSON.stringify(fixtures.snapshot)};
  const wave = (b, a, k) => Math.max(0, b + a * Math.sin(n / k));
  const original = window.__fake.reply;
  window.__fake.reply = (id, cmd) => {
    if (cmd === 'get_rig_health') {
      n += 1;
      const s = structuredClone(base);
      s.gpuTemp.current = wave(66, 9, 3); s.cpuTemp.current = wave(55, 8, 4);
      s.gpuUsage.currentPct = wave(60, 35, 2); s.cpuUsage.currentPct = wave(35, 30, 3);
      s.ramUsedPct = wave(60, 20, 5); s.netDownKbps = wave(40000, 38000, 2); s.netUpKbps = wave(900, 800, 3);
      s.netPingMs = Math.round(wave(30, 20, 2)); s.vramUsedMb = wave(12000, 8000, 4);
      window.__fake.answers.get_rig_health = s;
    }
    original(id, cmd);
  };
});`;

const TASK_EVENTS = new Set(['ThreadControllerImpl::RunTask', 'RunTask']);

// CPU milliseconds of each task on the renderer's main thread in a trace.
export function mainThreadTaskCpuMs(trace) {
  const events = trace.traceEvents ?? trace;
  const main = new Set(
    events
      .filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
      .map((e) => `${e.pid}:${e.tid}`),
  );
  return events
    .filter((e) => e.ph === 'X' && TASK_EVENTS.has(e.name) && typeof e.tdur === 'number')
    .filter((e) => main.has(`${e.pid}:${e.tid}`))
    .map((e) => e.tdur / 1000);
}

export const round1 = (v) => Number(v.toFixed(1));
export const loadAverage = () => loadavg().map(round1);

// Prints the result as one JSON line and keeps it as bench/results/NAME.json.
export function keepResult(name, result) {
  console.log(JSON.stringify(result));
  mkdirSync(join(here, 'results'), { recursive: true });
  writeFileSync(join(here, 'results', `${name}.json`), JSON.stringify(result, null, 2));
}
