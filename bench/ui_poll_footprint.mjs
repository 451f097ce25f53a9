#!/usr/bin/env node
// What one 5-s poll of the dashboard changes in the page, in Debian's
// Chromium with the page's decorative motion paused (`vyk-window-idle`):
// the DOM mutations it causes (a MutationObserver on the whole document)
// and the display items Chromium invalidates for it (from a trace of the poll
// and the 1.5 s that follow it, so a transition that keeps repainting shows
// too). The repainted area in the program itself (WebKitGTK) is measured by
// bench/shell/dashboard_damage.py.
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
  let batch = 0;
  const start = () => new MutationObserver((list) => {
    batch += 1;
    for (const m of list) {
      const now = m.type === 'attributes' ? m.target.getAttribute(m.attributeName) : m.type === 'characterData' ? m.target.data : null;
      records.push({
        batch,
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

// Chromium repaints a layer's whole recording (its Paint events cover the
// layer), so what a change costs shows in the display items it invalidates:
// each names its object and the reason.
function invalidations(events) {
  const items = events.filter((e) => e.name === 'InvalidateDisplayItemClient' && e.args?.client);
  const counts = {};
  for (const e of items) {
    const key = `${e.args.client.replace(/^(\w+ )+?(?=[A-Z]+\b)/, '').slice(0, 90)} (${e.args.reason})`;
    counts[key] = (counts[key] ?? 0) + 1;
  }
  return { invalidated: items.length, items: counts };
}

async function traced(page, body) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-blink.invalidation', transferMode: 'ReportEvents' });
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
      const poll = { mutations: records.length, batches: new Set(records.map((r) => r.batch)).size, changed: summarise(records), ...invalidations(events) };
      polls.push(poll);
      console.log(`${name} poll ${i + 1}: ${poll.mutations} mutations in ${poll.batches} batches, ${poll.invalidated} display items invalidated`);
      for (const [k, v] of Object.entries(poll.changed)) console.log(`    ${v} × ${k}`);
      for (const [k, v] of Object.entries(poll.items)) console.log(`    invalidated ${v} × ${k}`);
    }
    results[name] = polls;
    await context.close();
  }
});
keepResult('ui_poll_footprint', { cases: results, load: loadAverage() });
