#!/usr/bin/env node
// Frame rate of the dashboard while the assistant streams a long answer: the
// built page in Debian's Chromium, a fake native side behind the real bridge
// script, 10,000 delta messages delivered over the chat's channel at 200 per
// second (each envelope handed to the bridge as the shell hands it, one
// `_deliver` call each). Frames are counted in 2-s windows exactly as the
// page's frame-rate monitor counts them; the monitor's own reports
// (report_ui_fps) and whether it switched on low mode are recorded too, with
// every long task, by wall time and by the main thread's CPU time from a
// trace (which a busy machine does not stretch).
//
// Usage: (cd ui && npm run build) && node bench/chat_ui_fps.mjs [deltas] [per-second]
// Prints one JSON line; results also go to bench/results/chat_ui_fps.json.
import { fixtures, frameWindowsScript, harness, keepResult, loadAverage, mainThreadTaskCpuMs, withBrowser } from './page_bench.mjs';

const total = Number(process.argv[2] ?? 10000);
const perSecond = Number(process.argv[3] ?? 200);

await withBrowser(async (chrome, server) => {
  const answers = fixtures.liveAnswers({ vitals_chat_quota: { assistantReady: true }, vitals_chat: { __hold: true } });
  const { page, context } = await harness.newPage(chrome.browser, { answers, viewport: { width: 1280, height: 800 } });
  await page.addInitScript(frameWindowsScript);
  await page.goto(server.url + '/');
  await page.waitForSelector('.vyk-chat__starter');
  await page.waitForTimeout(2000);
  await page.click('.vyk-chat__starter >> nth=0');
  const started = Date.now();
  await chrome.browser.startTracing(page, { categories: ['toplevel'] });
  const sample = await page.evaluate(
    async ({ total, perSecond }) => {
      const call = window.__fake.calls.find((c) => c.cmd === 'vitals_chat');
      const channel = Number(String(call.args.onEvent).split(':')[1]);
      const words = ['the', 'card', 'runs', 'cool', 'at', 'idle,', 'and', 'its', 'peak', 'is', 'fine', 'for', 'a', 'game'];
      // A realistic answer: words, a paragraph every 60 pieces, now and then
      // a bold figure or a short list.
      const piece = (i) => {
        if (i % 60 === 59) return '\n\n';
        if (i % 250 === 120) return '\n\n- first point\n- **second** point\n\n';
        if (i % 37 === 0) return ` **${60 + (i % 20)}°C**`;
        return ' ' + words[i % words.length];
      };
      let expected = '';
      for (let i = 0; i < total; i++) expected += piece(i);

      const longTasks = [];
      new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration))).observe({
        type: 'longtask',
      });
      let sent = 0;
      const t0 = performance.now();
      const streamed = new Promise((resolve) => {
        const timer = setInterval(() => {
          const due = Math.min(total, Math.floor(((performance.now() - t0) * perSecond) / 1000));
          for (; sent < due; sent++) {
            window.__VYK_BRIDGE__._deliver({ kind: 'channel', channel, index: sent, message: { type: 'delta', text: piece(sent) } });
          }
          if (sent === total) {
            clearInterval(timer);
            resolve();
          }
        }, 5);
      });
      let streaming = true;
      streamed.then(() => {
        streaming = false;
      });
      const { windows, lowSeen } = await window.__frameWindows(() => !streaming);
      const elapsed = performance.now() - t0;
      window.__VYK_BRIDGE__._deliver({ kind: 'channel', channel, index: total, message: { type: 'done', remaining: null } });
      window.__VYK_BRIDGE__._deliver({ kind: 'channel', channel, index: total + 1, end: true });
      window.__fake.release('vitals_chat', null);
      await new Promise((r) => setTimeout(r, 300));
      const answers = document.querySelectorAll('.vyk-chat__msg--assistant');
      const shown = answers[answers.length - 1];
      const reports = window.__fake.calls.filter((c) => c.cmd === 'report_ui_fps').map((c) => c.args);
      return {
        windows,
        lowSeen,
        reports,
        longTasks,
        elapsed,
        // The page shows exactly the streamed text (blocks joined back).
        complete: shown.querySelectorAll('.vyk-chat__p, .vyk-chat__ul').length === expected.split(/\n{2,}/).length,
        enabledAfter: !document.querySelector('.vyk-chat__input').disabled,
      };
    },
    { total, perSecond },
  );
  const cpu = mainThreadTaskCpuMs(JSON.parse((await chrome.browser.stopTracing()).toString()));
  const w = sample.windows;
  const sorted = [...w].sort((a, b) => a - b);
  const median = sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
  const result = {
    deltas: total,
    perSecond,
    streamSeconds: Number((sample.elapsed / 1000).toFixed(1)),
    wallSeconds: (Date.now() - started) / 1000,
    windows: w.map((v) => Number(v.toFixed(1))),
    medianFps: Number(median.toFixed(1)),
    minFps: Number(Math.min(...w).toFixed(1)),
    monitorReports: sample.reports,
    lowModeSeen: sample.lowSeen,
    longTasksOver50ms: sample.longTasks.length,
    longestTaskMs: Math.round(Math.max(0, ...sample.longTasks)),
    tasksOver50msCpu: cpu.filter((ms) => ms > 50).length,
    longestTaskCpuMs: Math.round(Math.max(0, ...cpu)),
    mainThreadCpuShare: Number((cpu.reduce((a, b) => a + b, 0) / sample.elapsed).toFixed(3)),
    answerComplete: sample.complete,
    composerEnabledAfter: sample.enabledAfter,
    chromium: chrome.browser.version(),
    loadAverage: loadAverage(),
  };
  keepResult('chat_ui_fps', result);
  await context.close();
});
