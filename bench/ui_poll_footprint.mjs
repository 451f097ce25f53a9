#!/usr/bin/env node
// What one 5-s poll of the dashboard changes in the page, in Debian's
// Chromium with the page's decorative motion paused (`vyk-window-idle`):
// the DOM mutations it causes (a MutationObserver on the whole document)
// and the area Chromium repaints after it (the `Paint` events of a
// `devtools.timeline` trace, over the poll and the 1.5 s that follow it, so
// a transition that keeps repainting shows too).
//
// Each case answers get_rig_health differently on every poll: "same" gives
// the same answer every time, the others change one reading between two
// values, and "all" moves every reading. The page's clock is held; 62 polls
// run first (so every history is full and the live chart steady), then
// three polls are recorded one by one.
//
// Usage: (cd ui && npm run build) && node bench/ui_poll_footprint.mjs [case ...]
// Prints one line per case and poll; the whole record goes to
// bench/results/ui_poll_footprint.json.
import { fixtures, harness, keepResult, loadAverage, withBrowser } from './page_bench.mjs';

// Each case: the readings it changes on every poll, as [path, a, b] (the
// reading alternates between a and b).
const CASES = {
  same: [],
  'cpu use': [['cpuUsage.currentPct', 35, 37]],
  'gpu temperature': [['gpuTemp.current', 66, 67]],
  ping: [['netPingMs', 30, 31]],
  download: [['netDownKbps', 40000, 41000]],
  'ram fill': [['ramUsedPct', 60, 61]],
  all: 'moving',
};

const RECORDED_POLLS = 3;
const SETTLE_POLLS = 62;
const PAINT_WAIT_MS = 1500;

// The page side: a MutationObserver that describes every change by where it
// is (card id, the element's first class) and what changed.
const recorderScript = `(() => {
  const records = [];
  window.__mutations = records;
  const where = (node) => {
    const el = node.nodeType === 1 ? node : node.parentElement;
    if (!el) return '#document';
    const card = el.closest('[data-card-id]');
    const region = card ? card.getAttribute('data-card-id') : (el.closest('section[aria-label]')?.getAttribute('aria-label') ?? el.closest('header,nav,aside,main')?.tagName.toLowerCase() ?? 'page');
    const cls = typeof el.className === 'string' ? el.className : el.getAttribute('class') ?? '';
    return region + ' ' + el.tagName.toLowerCase() + (cls ? '.' + cls.trim().split(/\\s+/)[0] : '');
  };
  const start = () => new MutationObserver((list) => {
    for (const m of list) {
      const now = m.type === 'attributes' ? m.target.getAttribute(m.attributeName) : m.type === 'characterData' ? m.target.data : null;
      records.push({
        type: m.type,
        where: where(m.target),
        attr: m.attributeName ?? undefined,
        equal: m.type === 'attributes' || m.type === 'characterData' ? m.oldValue === now : undefined,
        added: m.addedNodes.length || undefined,
        removed: m.removedNodes.length || undefined,
      });
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true, attributeOldValue: true, characterDataOldValue: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
})();`;

function changingReadingsScript(changes) {
  return `window.addEventListener('DOMContentLoaded', () => {
    let n = 0;
    const changes = ${JSON.stringify(changes)};
    const original = window.__fake.reply;
    window.__fake.reply = (id, cmd) => {
      if (cmd === 'get_rig_health') {
        n += 1;
        const s = structuredClone(window.__fake.answers.get_rig_health);
        for (const [path, a, b] of changes) {
          const keys = path.split('.');
          const last = keys.pop();
          keys.reduce((o, k) => o[k], s)[last] = n % 2 ? a : b;
        }
        window.__fake.answers.get_rig_health = s;
      }
      original(id, cmd);
    };
  });`;
}

// The union of the painted rectangles' areas is hard to get exactly; the
// sum of their areas and their bounding box bracket it.
function paintFigures(events) {
  const paints = events.filter((e) => e.name === 'Paint' && e.args?.data?.clip);
  let sum = 0;
  let box = null;
  for (const e of paints) {
    const q = e.args.data.clip;
    const xs = [q[0], q[2], q[4], q[6]];
    const ys = [q[1], q[3], q[5], q[7]];
    const r = { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
    sum += (r.x1 - r.x0) * (r.y1 - r.y0);
    box = box ? { x0: Math.min(box.x0, r.x0), y0: Math.min(box.y0, r.y0), x1: Math.max(box.x1, r.x1), y1: Math.max(box.y1, r.y1) } : r;
  }
  return {
    paints: paints.length,
    paintedPx: Math.round(sum),
    box: box ? `${Math.round(box.x1 - box.x0)}x${Math.round(box.y1 - box.y0)}@${Math.round(box.x0)},${Math.round(box.y0)}` : null,
  };
}

async function traced(page, body) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline', transferMode: 'ReportEvents' });
  await body();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  return events;
}

function summarise(records) {
  const counts = {};
  for (const r of records) {
    const what = r.type === 'attributes' ? `@${r.attr}${r.equal ? ' (same value)' : ''}` : r.type === 'characterData' ? `text${r.equal ? ' (same value)' : ''}` : `children +${r.added ?? 0}-${r.removed ?? 0}`;
    const key = `${r.where} ${what}`;
    counts[key] = (counts[key] ?? 0) + 1;
  }
  return counts;
}

const chosen = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(CASES);
const results = {};
await withBrowser(async (chrome, server) => {
  for (const name of chosen) {
    const changes = CASES[name];
    if (changes === undefined) throw new Error(`no case ${name}; cases: ${Object.keys(CASES).join(', ')}`);
    const answers = fixtures.liveAnswers({ get_care_status: { preinstallHours: 0 } });
    const { page, context } = await harness.newPage(chrome.browser, { answers, clock: true });
    await page.addInitScript(recorderScript);
    await page.addInitScript(changes === 'moving' ? (await import('./page_bench.mjs')).movingReadingsScript : changingReadingsScript(changes));
    await page.goto(server.url + '/');
    await page.evaluate(() => document.documentElement.classList.add('vyk-window-idle'));
    await page.clock.runFor(100);
    await page.waitForSelector('.vyk-dash-hero');
    for (let i = 0; i < SETTLE_POLLS; i++) await page.clock.runFor(5000);
    await page.waitForTimeout(PAINT_WAIT_MS);
    const polls = [];
    for (let i = 0; i < RECORDED_POLLS; i++) {
      await page.evaluate(() => window.__mutations.splice(0));
      let records = [];
      const events = await traced(page, async () => {
        await page.clock.runFor(5000);
        records = await page.evaluate(() => window.__mutations.splice(0));
        await page.waitForTimeout(PAINT_WAIT_MS);
        records.push(...(await page.evaluate(() => window.__mutations.splice(0))));
      });
      const poll = { mutations: records.length, ...paintFigures(events), changed: summarise(records) };
      polls.push(poll);
      console.log(`${name} poll ${i + 1}: ${poll.mutations} mutations, ${poll.paints} paints, ${poll.paintedPx} px painted (box ${poll.box})`);
      for (const [k, v] of Object.entries(poll.changed)) console.log(`    ${v} × ${k}`);
    }
    results[name] = polls;
    await context.close();
  }
});
keepResult('ui_poll_footprint', { cases: results, load: loadAverage() });
