// The sign-in screen, the settings view and the referrals view against a
// fake native side behind the real bridge script, in Debian's Chromium.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { calls, it, newPage, screenshotPath, sidewaysOverflow, siteUrl, together, useBrowser } from './harness.mjs';
import { liveAnswers, programme, referralAnswers } from './fixtures.mjs';

const env = useBrowser();

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];

// `slow` for the tests that run minutes of page time and check no motion
// and no frame rate (see newPage).
async function open(answers, { viewport = VIEWPORTS[0], clock = true, path = '/', slow = false } = {}) {
  const p = await newPage(env.chrome.browser, { answers, clock, viewport, slow });
  await p.page.goto(env.server.url + path, { waitUntil: 'domcontentloaded' });
  if (clock) await p.page.clock.runFor(100);
  await p.page.waitForSelector('.vyk-tabbar', { state: 'attached' });
  return p;
}

// The maker's site never reached: pages opened there are answered here, and
// the addresses asked for are kept.
async function fakeSite(context) {
  const asked = [];
  await context.route((url) => url.href.startsWith(`${siteUrl}/`), (route) => {
    asked.push(new URL(route.request().url()).pathname);
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<title>site</title>' });
  });
  return asked;
}

async function tab(page, n, { clock = true } = {}) {
  await page.click(`.vyk-tabbar__tab >> nth=${n}`);
  if (clock) await page.clock.runFor(10);
}

const count = async (page, cmd) => (await calls(page, cmd)).length;
const text = (page, selector) => page.locator(selector).textContent();

// Waits until the element's text matches (a string or a pattern), then
// returns it: answers reach the screen a render later.
async function textBecomes(page, selector, expected) {
  const source = typeof expected === 'string' ? { text: expected } : { pattern: expected.source };
  await page.waitForFunction(
    ([sel, want]) => {
      const value = document.querySelector(sel)?.textContent ?? '';
      return want.text !== undefined ? value === want.text : new RegExp(want.pattern).test(value);
    },
    [selector, source],
  );
  return text(page, selector);
}

async function noSidewaysOverflow(page, root, what) {
  const o = await sidewaysOverflow(page, root);
  assert.equal(o.page, 0, `${what}: the page scrolls sideways`);
  assert.deepEqual(o.offenders, [], `${what}: elements past the right edge`);
}

describe('referrals view', together, () => {
  for (const viewport of VIEWPORTS) {
    it(`shows the service's standing at ${viewport.width}x${viewport.height} without overflow`, async () => {
      const answers = referralAnswers({ get_vyk_zelt_referrals: programme(5) });
      const { page, context, errors } = await open(answers, { viewport });
      await tab(page, 1);
      await page.waitForSelector('.vyk-ref-row');
      await page.waitForSelector('.vyk-vykzelt-ref');
      assert.equal(await page.locator('.vyk-ref-row').count(), 10);
      // The own row is the one at the matched rank, not the "you" in Youssef.
      assert.deepEqual(
        await page.locator('.vyk-ref-row').evaluateAll((rows) => rows.map((r, i) => (r.classList.contains('vyk-ref-row--me') ? i + 1 : 0)).filter(Boolean)),
        [3],
      );
      assert.equal(await page.locator('.vyk-ref-row__rank--medal').count(), 3);
      assert.equal(await text(page, '.vyk-ref-hero__rank'), 'GLOBAL #3');
      assert.equal(await text(page, '.vyk-ref-hero__code'), 'ADA-7Q');
      assert.deepEqual(await page.locator('.vyk-ref-stat__value').allTextContents(), ['3', '€20', '€5', '#3']);
      // Five rigs: the drawer starts closed; a rig past its threshold keeps its bar in the track.
      assert.equal(await page.locator('.vyk-vykzelt-ref__drawer').evaluate((d) => d.open), false);
      await page.click('.vyk-vykzelt-ref__drawer-head');
      assert.equal(await text(page, '.vyk-vykzelt-ref__drawer-count'), '5 · 2 clocking up hours');
      assert.deepEqual(await page.locator('.vyk-vykzelt-ref__status').allTextContents(), ['12%', '€10 ready', 'Paid €10', 'Not eligible', '130%']);
      const bars = await page.locator('.vyk-vykzelt-ref__bar').evaluateAll((els) =>
        els.map((bar) => bar.firstElementChild.getBoundingClientRect().width <= bar.clientWidth + 0.5),
      );
      assert.deepEqual(bars, [true, true, true, true, true]);
      await noSidewaysOverflow(page, '.vyk-app', 'referrals');
      await page.screenshot({ path: screenshotPath(`referrals-${viewport.width}x${viewport.height}`), animations: 'disabled', fullPage: true });
      await page.locator('.vyk-content').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await page.screenshot({ path: screenshotPath(`referrals-board-${viewport.width}x${viewport.height}`), animations: 'disabled' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('COPY LINK puts the answered link on the clipboard and the promo opens a new window', async () => {
    const { page, context } = await open(referralAnswers(), { clock: false });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.server.url });
    await tab(page, 1, { clock: false });
    await page.waitForSelector('.vyk-ref-hero');
    // Every label each button shows, in order: the confirmations stay for
    // about 2 s of real time, which a polling check on a busy machine can
    // miss entirely (their length is checked on the fake clock in the unit
    // tests).
    await page.evaluate(() => {
      const buttons = { primary: '.vyk-ref-btn--primary', copy: '.vyk-vykzelt-ref__copy' };
      window.__labels = { primary: [], copy: [] };
      new MutationObserver(() => {
        for (const [name, selector] of Object.entries(buttons)) {
          const label = document.querySelector(selector)?.textContent;
          if (label && window.__labels[name].at(-1) !== label) window.__labels[name].push(label);
        }
      }).observe(document.body, { childList: true, characterData: true, subtree: true });
    });
    await page.click('.vyk-ref-btn--primary');
    await page.waitForFunction(() => window.__labels.primary.includes('COPIED ✓'));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://vyk-zelt.example/r/ADA-7Q');
    await page.waitForFunction(() => window.__labels.primary.join(' > ').endsWith('COPIED ✓ > COPY LINK'));
    await page.click('.vyk-vykzelt-ref__copy');
    await page.waitForFunction(() => window.__labels.copy.includes('Copied'));
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^https:\/\/vyk-zelt\.example\/r\/ADA-7Q\?ref=desktop/);
    const site = await fakeSite(context);
    const [popup] = await Promise.all([context.waitForEvent('page'), page.click('text=SHARE PROMO IMAGE')]);
    await popup.waitForLoadState();
    assert.deepEqual(site, ['/affiliate-promo']);
    await context.close();
  });

  it('polls every 60 s while shown; the programme refresh runs hidden too', async () => {
    const { page, context } = await open(referralAnswers({ get_referral_leaderboard: { __hold: true } }), { slow: true });
    await tab(page, 1);
    assert.equal(await text(page, '.vyk-ref-board__empty'), 'Loading…');
    await page.evaluate(() => window.__fake.release('get_referral_leaderboard', []));
    await page.clock.runFor(10);
    await textBecomes(page, '.vyk-ref-board__empty', 'No referrals yet — be the first.');
    await page.clock.runFor(60000);
    assert.deepEqual(
      [await count(page, 'get_referral_summary'), await count(page, 'get_referral_leaderboard'), await count(page, 'get_vyk_zelt_referrals')],
      [2, 2, 2],
    );
    await tab(page, 0);
    await page.clock.runFor(120000);
    assert.equal(await count(page, 'get_vyk_zelt_referrals'), 2);
    await context.close();
  });
});

describe('settings view', together, () => {
  for (const viewport of VIEWPORTS) {
    it(`switches and shows the rig id at ${viewport.width}x${viewport.height}`, async () => {
      const { page, context, errors } = await open(referralAnswers(), { viewport });
      await tab(page, 2);
      await page.waitForSelector('.vyk-toggle');
      assert.equal(await text(page, '.vyk-settings__value'), 'rig-5f3a9c0d12e4b7a8');
      await page.evaluate(() => (window.__fake.answers.update_user_settings = { launchOnStartup: true, startMinimised: true }));
      await page.click('.vyk-toggle >> nth=1');
      await page.clock.runFor(10);
      await textBecomes(page, '.vyk-settings__section-hint', 'Saved · 12:00:01 PM');
      assert.deepEqual((await calls(page, 'update_user_settings')).map((c) => c.args), [{ settings: { launchOnStartup: true, startMinimised: true } }]);
      await noSidewaysOverflow(page, '.vyk-app', 'settings');
      await page.screenshot({ path: screenshotPath(`settings-${viewport.width}x${viewport.height}`), animations: 'disabled' });
      // A failed launch change shows why and saves nothing.
      await page.evaluate(() => (window.__fake.answers.set_launch_on_startup = { reject: 'autostart: cannot write the entry' }));
      await page.click('.vyk-toggle >> nth=0');
      await page.clock.runFor(10);
      await textBecomes(page, '.vyk-settings__section-hint', "Couldn't change launch at login — autostart: cannot write the entry");
      assert.equal(await page.locator('.vyk-toggle >> nth=0').getAttribute('aria-checked'), 'true');
      assert.equal(await count(page, 'update_user_settings'), 1);
      await page.screenshot({ path: screenshotPath(`settings-error-${viewport.width}x${viewport.height}`), animations: 'disabled' });
      // Away and back: loading again, then no hint.
      await page.evaluate(() => (window.__fake.answers.get_user_settings = { __hold: true }));
      await tab(page, 1);
      await tab(page, 2);
      assert.equal(await text(page, '.vyk-settings'), 'Loading settings…');
      await page.evaluate(() => window.__fake.release('get_user_settings', { launchOnStartup: true, startMinimised: true }));
      await page.clock.runFor(10);
      await page.waitForSelector('.vyk-toggle');
      assert.equal(await page.locator('.vyk-settings__section-hint').count(), 0);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe('sign-in screen', together, () => {
  for (const viewport of VIEWPORTS) {
    it(`signs in from the header at ${viewport.width}x${viewport.height}`, async () => {
      const signedOut = { isLoggedIn: false, user: null, sessionExpiresAt: null };
      const answers = referralAnswers({ get_auth_state: signedOut, login: { reject: 'authentication failed: Invalid email or password' }, get_version: { __hold: true } });
      const { page, context, errors } = await open(answers, { viewport });
      await tab(page, 1);
      const summaries = await count(page, 'get_referral_summary');
      await page.click('.vyk-header__signin');
      await page.waitForSelector('.vyk-login');
      assert.equal(await page.locator('.vyk-header, .vyk-app').count(), 0); // the frame is unmounted
      assert.equal(await page.evaluate(() => document.activeElement.id), 'email');
      assert.match(await text(page, '.vyk-login__footer-version'), /^v— · powered by /);
      await page.evaluate(() => window.__fake.release('get_version', '0.10.1'));
      await page.clock.runFor(10);
      await textBecomes(page, '.vyk-login__footer-version', /^v0\.10\.1 · powered by /);
      assert.equal(await page.locator('.vyk-login__submit').isDisabled(), true);
      await page.fill('#email', 'ada@example.com');
      await page.fill('#password', 'wrong');
      await page.press('#password', 'Enter');
      await page.clock.runFor(10);
      await textBecomes(page, '.vyk-login__error', 'authentication failed: Invalid email or password');
      assert.equal(await text(page, '.vyk-login__submit'), 'SIGN IN');
      await noSidewaysOverflow(page, '.vyk-login', 'sign-in');
      await page.screenshot({ path: screenshotPath(`signin-${viewport.width}x${viewport.height}`), animations: 'disabled' });
      const site = await fakeSite(context);
      const [popup] = await Promise.all([context.waitForEvent('page'), page.click('.vyk-login__alt-link')]);
      await popup.waitForLoadState();
      assert.deepEqual(site, ['/signup']);
      await popup.close();

      await page.evaluate((user) => (window.__fake.answers.login = { isLoggedIn: true, user, sessionExpiresAt: null }), (await import('./fixtures.mjs')).user);
      await page.fill('#password', 'right');
      await page.click('.vyk-login__submit');
      await page.clock.runFor(10);
      await page.waitForSelector('.vyk-header__account-name');
      assert.equal(await text(page, '.vyk-header__account-name'), 'ADA');
      assert.deepEqual((await calls(page, 'login')).map((c) => c.args), [
        { email: 'ada@example.com', password: 'wrong' },
        { email: 'ada@example.com', password: 'right' },
      ]);
      // Back on the tab it left, mounted afresh.
      assert.equal(await page.locator('.vyk-tabbar__tab--active .vyk-tabbar__label').textContent(), 'Referrals');
      assert.ok((await count(page, 'get_referral_summary')) > summaries);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('offers no way back, and nothing of the frame polls while it shows', async () => {
    const { page, context, errors } = await open(referralAnswers({ get_auth_state: { reject: 'no' } }), { slow: true });
    await page.waitForSelector('.vyk-dashboard');
    await page.click('.vyk-header__signin');
    await page.waitForSelector('.vyk-login');
    const before = await count(page, 'get_rig_health');
    await page.clock.runFor(20000);
    assert.equal(await count(page, 'get_rig_health'), before);
    assert.equal(await page.locator('.vyk-header, .vyk-tabbar, .vyk-dashboard').count(), 0);
    assert.deepEqual(
      await page.locator('.vyk-login button').allTextContents(),
      ['SIGN IN', 'Forgot password?', `CREATE ONE AT ${new URL(siteUrl).host.toUpperCase()} →`],
    );
    await page.keyboard.press('Escape');
    await page.clock.runFor(100);
    assert.equal(await page.locator('.vyk-login').count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

});

describe('demo mode', together, () => {
  it('referrals show the sample standing with the third row as the own row', async () => {
    const { page, context } = await open(null, { clock: false });
    await page.click('.vyk-tabbar__tab >> nth=1');
    await page.waitForSelector('.vyk-ref-row');
    assert.equal(await text(page, '.vyk-ref-hero__rank'), 'GLOBAL #3');
    assert.equal(await page.locator('.vyk-ref-row >> nth=2').getAttribute('class'), 'vyk-ref-row vyk-ref-row--me');
    assert.equal(await page.locator('.vyk-vykzelt-ref').count(), 0);
    await page.screenshot({ path: screenshotPath('demo-referrals'), animations: 'disabled' });
    await context.close();
  });

  it('the preview frame opens on the referrals tab', async () => {
    const { page, context } = await open(liveAnswers(), { clock: false, path: '/?preview=referrals' });
    await page.waitForSelector('.vyk-ref-hero');
    assert.equal(await text(page, '.vyk-header__account-name'), 'SAM RIVERA');
    await context.close();
  });
});
