// Demo mode (no bridge) and the preview frame, in Debian's Chromium.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { it, newPage, screenshotPath, together, useBrowser } from './harness.mjs';

const env = useBrowser();

async function open(path, viewport) {
  const p = await newPage(env.chrome.browser, { viewport });
  await p.page.goto(env.server.url + path, { waitUntil: 'domcontentloaded' });
  await p.page.waitForSelector('.vyk-tabbar', { state: 'attached' });
  return p;
}

async function overflow(page) {
  return page.evaluate(() => {
    const content = document.querySelector('.vyk-content');
    const wide = [...document.querySelectorAll('.vyk-app *')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.right > window.innerWidth + 0.5;
    });
    return {
      content: content.scrollWidth - content.clientWidth,
      page: document.documentElement.scrollWidth - window.innerWidth,
      offenders: wide.slice(0, 5).map((el) => el.className),
    };
  });
}

describe('demo mode', together, () => {
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 1024, height: 700 },
  ]) {
    it(`shows the sample data without overflow at ${viewport.width}x${viewport.height}`, async () => {
      const { page, context, errors } = await open('/', viewport);
      const text = await page.locator('.vyk-dashboard').textContent();
      for (const expected of ['3,120', '1,880 h to next service', 'Never serviced', 'WATCHING · WITHIN NORMAL RANGE', 'ZELT-RIG-07', '4 volumes', 'F: · USB', 'removable', 'SUBSCRIBE — €9.90/month']) {
        assert.ok(text.includes(expected), `missing ${expected}`);
      }
      assert.equal(await page.locator('.vyk-dash-thermal__temp').textContent(), '61°');
      assert.equal(await page.locator('.vyk-dash-hero__progress-fill').evaluate((el) => el.style.width), '62%');
      assert.deepEqual(
        await page.locator('[data-card-id]').evaluateAll((els) => els.map((e) => e.dataset.cardId)),
        ['hero', 'vitals', 'util', 'clocks', 'perf', 'thermal', 'identity', 'inclusions', 'storage'],
      );
      // Without a bridge the header cannot learn the sign-in state.
      assert.equal(await page.locator('.vyk-header__signin').textContent(), 'SIGN IN');
      const o = await overflow(page);
      assert.equal(o.content, 0, `content overflows: ${o.offenders}`);
      assert.equal(o.page, 0);
      assert.deepEqual(o.offenders, []);
      await page.screenshot({ path: screenshotPath(`demo-dashboard-${viewport.width}x${viewport.height}`), animations: 'disabled' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('news dialog shows the three sample items and closes by Escape and backdrop only', async () => {
    const { page, context } = await open('/', { width: 1280, height: 800 });
    await page.click('.vyk-header__news');
    await page.waitForSelector('.vyk-news-item');
    const items = page.locator('.vyk-news-item');
    assert.equal(await items.count(), 3);
    assert.deepEqual(
      await page.locator('.vyk-news-item__badge').evaluateAll((els) => els.map((e) => e.className.split(' ')[1])),
      ['vyk-news-item__badge--patch', 'vyk-news-item__badge--agent', 'vyk-news-item__badge--blog'],
    );
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close news');
    await page.screenshot({ path: screenshotPath('demo-news'), animations: 'disabled' });
    // Demo links open a new browser window.
    const popup = context.waitForEvent('page');
    await page.click('.vyk-news-item__link');
    await (await popup).close();
    await page.click('.vyk-news-item__title');
    assert.equal(await page.locator('.vyk-news-dialog').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vyk-news-dialog', { state: 'detached' });
    await page.click('.vyk-header__news');
    await page.waitForSelector('.vyk-news-dialog');
    await page.mouse.click(10, 780);
    await page.waitForSelector('.vyk-news-dialog', { state: 'detached' });
    await context.close();
  });

  it('a history figure draws the generated day series', async () => {
    const { page, context } = await open('/', { width: 1280, height: 800 });
    await page.click('.vyk-vital__head >> nth=1');
    await page.waitForSelector('.vyk-vital__spark');
    const legend = await page.locator('.vyk-vital__spark-legend').allTextContents();
    assert.equal(legend.length, 2);
    assert.match(legend[1], /^AVG \d+° · \d{4}-\d{2}-\d{2}$/);
    await page.click('.vyk-vital__range-btn >> text=1Y');
    assert.equal(await page.locator('.vyk-vital__range-btn--active').textContent(), '1Y');
    await page.click('.vyk-perf__range-btn >> text=30 DAYS');
    await page.waitForSelector('.vyk-perf__svg[aria-label]');
    assert.equal(await page.locator('.vyk-perf__svg').getAttribute('aria-label'), '30 days of daily-aggregate GPU/CPU/temperature.');
    await page.locator('.vyk-perf').screenshot({ path: screenshotPath('demo-perf-30d'), animations: 'disabled' });
    await context.close();
  });
});

describe('preview frame', together, () => {
  it('"settings" opens the settings tab with the sample user and no way to sign in', async () => {
    const { page, context } = await open('/?preview=settings', { width: 1280, height: 800 });
    assert.equal(await page.locator('.vyk-tabbar__tab--active .vyk-tabbar__label').textContent(), 'Settings');
    assert.equal(await page.locator('.vyk-tabbar__tab--active').getAttribute('aria-current'), 'page');
    assert.equal(await page.locator('.vyk-header__account-name').textContent(), 'SAM RIVERA');
    await page.click('.vyk-header__account-btn');
    assert.equal(await page.locator('.vyk-header__menu-tier').textContent(), 'VIP');
    await page.click('.vyk-header__menu-action');
    assert.equal(await page.locator('.vyk-header__account-name').textContent(), 'SAM RIVERA');
    await context.close();
  });

  it('"x" opens the dashboard; an empty value boots normally', async () => {
    const a = await open('/?preview=x', { width: 1280, height: 800 });
    assert.equal(await a.page.locator('.vyk-tabbar__tab--active .vyk-tabbar__label').textContent(), 'Dashboard');
    assert.equal(await a.page.locator('.vyk-header__account-name').textContent(), 'SAM RIVERA');
    await a.context.close();
    const b = await open('/?preview=', { width: 1280, height: 800 });
    assert.equal(await b.page.locator('.vyk-header__signin').count(), 1);
    await b.context.close();
  });
});
