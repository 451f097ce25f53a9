// Shared pieces of the browser tests and the frame-rate benchmark: a static
// server for the built page on 127.0.0.1 (ui/dist, or the folder named by
// VYK_UI_DIST, as the CMake build gives it), Debian's Chromium through playwright-core,
// and a fake native side behind the real bridge script.
import { createServer } from 'node:http';
import { readFileSync, mkdirSync, existsSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { AsyncLocalStorage } from 'node:async_hooks';
import { after, before, it as nodeIt } from 'node:test';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const uiDir = join(here, '..');
export const distDir = process.env.VYK_UI_DIST ? resolve(process.env.VYK_UI_DIST) : join(uiDir, 'dist');
// The site the page was built with: the origin of the service address the
// build read from the same variable.
export const siteUrl = new URL(process.env.VYK_SERVICE_URL || 'https://orvan.example').origin;
// Screenshots go to the build tree when the test build names a folder
// (VYK_TEST_RESULTS), else to the system's temporary folder: never into the
// sources.
export const resultsDir = process.env.VYK_TEST_RESULTS
  ? resolve(process.env.VYK_TEST_RESULTS)
  : join(tmpdir(), 'vyk-zelt-ui-test-results');
export const bridgeScript = readFileSync(join(uiDir, 'bridge', 'bridge.js'), 'utf8');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

// Serves dist/ the way the shell does: unknown paths give the entry page.
export async function startServer() {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error(`${distDir} holds no page: run \`npm run build\` first`);
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(distDir, path);
    if (!file.startsWith(distDir) || !existsSync(file) || path.endsWith('/')) file = join(distDir, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  // playwright-core gives every launch a fresh temporary profile of its own
  // (it refuses --user-data-dir here).
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--font-render-hinting=none',
      '--force-color-profile=srgb',
    ],
  });
  return {
    browser,
    close: async () => {
      await browser.close();
    },
  };
}

// One page server and one browser for the whole run: every test file of a
// run (all.mjs loads them into one process) uses the same two, started
// before the first test and closed after the last. Each test opens a context
// of its own (newPage), so tests share no state. Tests read `env.server` and
// `env.chrome`.
let shared = null;

export function useBrowser() {
  const env = {};
  before(async () => {
    shared ??= Promise.all([startServer(), launchBrowser()]);
    [env.server, env.chrome] = await shared;
  });
  return env;
}

after(async () => {
  if (!shared) return;
  const [server, chrome] = await shared;
  await chrome.close();
  await server.close();
});

// Every test of every suite may run at once (all.mjs runs the suites side by
// side too), but only PAGES of them hold a page at a time: under the fake
// clock most of a test's time is spent waiting on the browser's timers,
// which the others can use, and a test waits for its turn before it starts.
// VYK_BROWSER_PAGES overrides the number.
export const together = { concurrency: true };
const PAGES = Number(process.env.VYK_BROWSER_PAGES) || 4;
let freeTurns = PAGES;
const waitingForTurn = [];
const contextsOfTest = new AsyncLocalStorage();

// node:test's `it`, taking turns as above. The contexts a test opened
// (newPage) are closed when it ends, also when it fails.
export function it(name, ...rest) {
  const body = rest.pop();
  return nodeIt(name, ...rest, async (t) => {
    if (freeTurns > 0) freeTurns -= 1;
    else await new Promise((resolve) => waitingForTurn.push(resolve));
    const contexts = [];
    try {
      return await contextsOfTest.run(contexts, () => body(t));
    } finally {
      await Promise.all(contexts.map((context) => context.close().catch(() => {})));
      const next = waitingForTurn.shift();
      if (next) next();
      else freeTurns += 1;
    }
  });
}

export function screenshotPath(name) {
  mkdirSync(resultsDir, { recursive: true });
  return join(resultsDir, `${name}.png`);
}

// The page's global object for the fake native side. `answers` maps a
// command name to a JSON answer or to {reject: text}; unknown commands
// reject with "command {name} not found". Calls are kept in
// window.__fake.calls. Tests may change answers through window.__fake.
function fakeNativeSource(answers) {
  return `(() => {
    const fake = { calls: [], answers: ${JSON.stringify(answers)}, held: {} };
    window.__fake = fake;
    const deliver = (env) => Promise.resolve().then(() => window.__VYK_BRIDGE__._deliver(env));
    fake.reply = (id, cmd) => {
      const a = Object.prototype.hasOwnProperty.call(fake.answers, cmd) ? fake.answers[cmd] : undefined;
      if (a === undefined) return deliver({ kind: 'reject', id, error: 'command ' + cmd + ' not found' });
      if (a && typeof a === 'object' && a.__hold) { (fake.held[cmd] ||= []).push(id); return; }
      if (a && typeof a === 'object' && 'reject' in a && Object.keys(a).length === 1) return deliver({ kind: 'reject', id, error: a.reject });
      deliver({ kind: 'resolve', id, value: structuredClone(a) });
    };
    fake.release = (cmd, value) => {
      for (const id of fake.held[cmd] || []) deliver({ kind: 'resolve', id, value });
      fake.held[cmd] = [];
    };
    window.webkit = { messageHandlers: { vyk: { postMessage(text) {
      const msg = JSON.parse(text);
      fake.calls.push({ cmd: msg.cmd, args: msg.args, at: performance.now() });
      fake.reply(msg.id, msg.cmd);
    } } } };
  })();`;
}

// A renderer far too slow for motion: one frame per second of page time.
// The frame-rate monitor then puts the page in its low frame-rate mode, where
// its decorative motion stands still. Under the fake clock every simulated
// frame and motion tick is run one by one (a few milliseconds each), so a
// test that runs minutes of page time and checks no motion or frame rate
// takes a fraction of the time this way. Needs the fake clock.
const slowFrames = `(() => {
  window.requestAnimationFrame = (callback) => window.setTimeout(() => callback(performance.now()), 1000);
  window.cancelAnimationFrame = (id) => window.clearTimeout(id);
})();`;

// A setTimeout whose zero-delay calls run as the next message-port task
// instead (in order, cancellable); other delays go to the browser's own.
const unclampedZeroTimeouts = `(() => {
  const nativeSet = window.setTimeout.bind(window);
  const nativeClear = window.clearTimeout.bind(window);
  const channel = new MessageChannel();
  const queue = new Map();
  let next = -1;
  channel.port1.onmessage = ({ data: id }) => {
    const run = queue.get(id);
    queue.delete(id);
    if (run) run();
  };
  window.setTimeout = function (callback, delay, ...args) {
    if (delay > 0 || typeof callback !== 'function') return nativeSet(callback, delay, ...args);
    const id = next--;
    queue.set(id, () => callback(...args));
    channel.port2.postMessage(id);
    return id;
  };
  window.clearTimeout = function (id) {
    if (id < 0) queue.delete(id);
    else nativeClear(id);
  };
})();`;

export async function newPage(
  browser,
  { answers = null, viewport = { width: 1280, height: 800 }, clock = false, slow = false, init = [] } = {},
) {
  const context = await browser.newContext({ viewport, locale: 'en-US', timezoneId: 'UTC', deviceScaleFactor: 1 });
  contextsOfTest.getStore()?.push(context);
  // A shared machine can be slow: generous waits, never a fixed sleep.
  context.setDefaultTimeout(60000);
  context.setDefaultNavigationTimeout(90000);
  if (clock) {
    // Installed before the clock, which takes this for the browser's own
    // setTimeout: the clock yields to the browser after every timer it runs
    // with a zero-delay timeout, and the browser makes nested ones wait 4 ms
    // each. A message-port task yields the same way without that wait, so a
    // minute of page time is not minutes of idle waiting.
    await context.addInitScript(unclampedZeroTimeouts);
    // Time moves only when a test runs the clock. Set on the context before
    // its page exists, both steps are replayed together as each document
    // starts. Set on an open page, real time ran on between them, and a
    // loaded machine could pass the pause point before it was asked for
    // ("Cannot fast-forward to the past").
    await context.clock.install({ time: new Date('2026-12-01T12:00:00Z') });
    await context.clock.pauseAt(new Date('2026-12-01T12:00:01Z'));
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  if (slow) await page.addInitScript(slowFrames);
  for (const script of init) await page.addInitScript(script);
  if (answers) {
    await page.addInitScript(fakeNativeSource(answers));
    await page.addInitScript(bridgeScript);
  }
  return { page, context, errors };
}

export async function calls(page, cmd) {
  return page.evaluate((name) => window.__fake.calls.filter((c) => !name || c.cmd === name), cmd ?? null);
}

// Makes the document hidden or visible, and focused or not, as the window
// manager would.
export const visibilityControl = `(() => {
  let hidden = false;
  let focused = true;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  Document.prototype.hasFocus = () => focused;
  window.__setHidden = (h) => { hidden = h; document.dispatchEvent(new Event('visibilitychange')); };
  window.__setFocused = (f) => { focused = f; window.dispatchEvent(new Event(f ? 'focus' : 'blur')); };
})();`;

// How far the page and the elements under `root` reach beyond the window's
// width (0 when nothing overflows sideways).
export async function sidewaysOverflow(page, root = 'body') {
  return page.evaluate((sel) => {
    const wide = [...document.querySelectorAll(`${sel} *`)].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.right > window.innerWidth + 0.5;
    });
    const scrollers = [...document.querySelectorAll(`${sel}, ${sel} *`)].filter(
      (el) => el.scrollWidth > el.clientWidth + 0.5 && getComputedStyle(el).overflowX !== 'visible' && getComputedStyle(el).overflowX !== 'hidden',
    );
    return {
      page: document.documentElement.scrollWidth - window.innerWidth,
      offenders: wide.slice(0, 5).map((el) => el.className),
      scrollers: scrollers.map((el) => el.className),
    };
  }, root);
}
