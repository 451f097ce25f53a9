// The page frame as a user meets it: a view switched to starts at its top,
// and the sign-in card's controls stay where they are whatever note appears.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { it, newPage, screenshotPath, together, useBrowser } from './harness.mjs';
import { programme, referralAnswers } from './fixtures.mjs';

const env = useBrowser();

const signedOut = { isLoggedIn: false, user: null, sessionExpiresAt: null };
const VIEWS = ['dashboard', 'referrals', 'settings'];

async function open(answers, viewport) {
  const p = await newPage(env.chrome.browser, { answers, clock: true, viewport });
  await p.page.goto(env.server.url + '/', { waitUntil: 'domcontentloaded' });
  await p.page.clock.runFor(100);
  await p.page.waitForSelector('.vyk-tabbar', { state: 'attached' });
  return p;
}

async function showView(page, name) {
  await page.click(`.vyk-tabbar__tab >> nth=${VIEWS.indexOf(name)}`);
  await page.clock.runFor(10);
  await page.waitForSelector(`.vyk-tabbar__tab--active >> text=${name}`, { state: 'attached' });
}

// The content area's scroll offset, and how far it could scroll.
const contentScroll = (page) =>
  page.evaluate(() => {
    const el = document.querySelector('.vyk-content');
    return { top: el.scrollTop, room: el.scrollHeight - el.clientHeight };
  });

// Scrolls the content area to its bottom once the view has drawn enough to
// scroll, and returns the offset reached.
async function scrollToBottom(page) {
  await page.waitForFunction(() => {
    const el = document.querySelector('.vyk-content');
    return el.scrollHeight - el.clientHeight > 40;
  });
  return page.evaluate(() => {
    const el = document.querySelector('.vyk-content');
    el.scrollTop = el.scrollHeight;
    return el.scrollTop;
  });
}

describe('switching views', together, () => {
  // A low window, so that every view is taller than its content area.
  const viewport = { width: 1024, height: 420 };
  for (const from of VIEWS) {
    for (const to of VIEWS.filter((v) => v !== from)) {
      it(`${to} opens at its top after scrolling ${from}`, async () => {
        const { page, context, errors } = await open(referralAnswers({ get_vyk_zelt_referrals: programme(5) }), viewport);
        if (from !== 'dashboard') await showView(page, from);
        assert.ok((await scrollToBottom(page)) > 40, `${from} did not scroll`);
        await showView(page, to);
        await page.waitForFunction(() => {
          const el = document.querySelector('.vyk-content');
          return el.scrollHeight - el.clientHeight > 40;
        });
        assert.equal((await contentScroll(page)).top, 0);
        assert.deepEqual(errors, []);
        await context.close();
      });
    }
  }
});

describe('sign-in card', together, () => {
  const CONTROLS = ['#email', '#password', '.vyk-login__submit', '.vyk-login__forgot', '.vyk-login__alt-link'];

  const places = (page) =>
    page.evaluate(
      (selectors) =>
        selectors.map((sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return `${sel} ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
        }),
      CONTROLS,
    );

  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 1024, height: 700 },
  ]) {
    it(`shows each note in full and keeps the controls in place while typing at ${viewport.width}x${viewport.height}`, async () => {
      const answers = referralAnswers({
        get_auth_state: signedOut,
        login: { reject: 'authentication failed: Invalid email or password' },
        request_password_reset: null,
      });
      const { page, context, errors } = await open(answers, viewport);
      await page.click('.vyk-header__signin');
      await page.waitForSelector('.vyk-login');
      const start = await places(page);
      // Typing changes no place, and the notes never scroll inside.
      const steady = async (what, email, password) => {
        const shown = await places(page);
        await page.fill('#email', email);
        await page.fill('#password', password);
        assert.deepEqual(await places(page), shown, `${what}: while typing`);
        const hidden = await page.evaluate(() => {
          const notes = document.querySelector('.vyk-login__notes');
          return notes.scrollHeight - notes.clientHeight;
        });
        assert.equal(hidden, 0, `${what}: the notes scroll inside`);
        return shown;
      };
      await steady('no note', 'a', '');

      // Forgot without an address: the error box, in the place kept for it.
      await page.fill('#email', '');
      await page.click('.vyk-login__forgot');
      await page.waitForSelector('.vyk-login__error');
      assert.deepEqual(await steady('the missing-address error', 'ada@', ''), start, 'after the missing-address error');

      // A reset asked for: the note replaces the error.
      await page.fill('#email', 'ada@example.com');
      await page.click('.vyk-login__forgot');
      await page.clock.runFor(10);
      await page.waitForSelector('.vyk-login__note');
      assert.equal(await page.locator('.vyk-login__error').count(), 0);
      await steady('the reset note', 'ada@example.com', 'w');

      // A failed sign-in: the error and the note together.
      await page.fill('#password', 'wrong');
      await page.click('.vyk-login__submit');
      await page.clock.runFor(10);
      await page.waitForSelector('.vyk-login__error');
      await steady('the sign-in error beside the note', 'ada@example.com', 'wrong again');

      // The whole card stays in the window: nothing to scroll to.
      const overflow = await page.evaluate(() => {
        const el = document.querySelector('.vyk-login');
        return el.scrollHeight - el.clientHeight;
      });
      assert.equal(overflow, 0);
      await page.screenshot({ path: screenshotPath(`signin-notes-${viewport.width}x${viewport.height}`), animations: 'disabled' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
  // The service down, and the longest error the screen shows (cut to 300
  // characters): read in full at the window's default size, in a box with
  // no scroll bar of its own, and typing moves nothing.
  for (const message of [
    "HTTP error: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
    `authentication failed: ${'the service answered with a long reply body '.repeat(8)}`,
  ]) {
    it(`shows a sign-in error of ${message.length} characters in full at 1280x800`, async () => {
      const answers = referralAnswers({ get_auth_state: signedOut, login: { reject: message } });
      const { page, context, errors } = await open(answers, { width: 1280, height: 800 });
      await page.click('.vyk-header__signin');
      await page.fill('#email', 'ada@example.com');
      await page.fill('#password', 'pw');
      await page.click('.vyk-login__submit');
      await page.clock.runFor(10);
      await page.waitForSelector('.vyk-login__error');
      const box = await page.evaluate(() => {
        const error = document.querySelector('.vyk-login__error');
        const notes = document.querySelector('.vyk-login__notes');
        const screen = document.querySelector('.vyk-login');
        const r = error.getBoundingClientRect();
        return {
          text: error.textContent,
          hiddenInError: error.scrollHeight - error.clientHeight,
          hiddenInNotes: notes.scrollHeight - notes.clientHeight,
          hiddenInScreen: screen.scrollHeight - screen.clientHeight,
          inWindow: r.top >= 0 && r.bottom <= window.innerHeight,
        };
      });
      assert.equal(Array.from(box.text).length, Math.min(Array.from(message).length, 300));
      assert.deepEqual(box, { ...box, hiddenInError: 0, hiddenInNotes: 0, hiddenInScreen: 0, inWindow: true });
      const shown = await places(page);
      await page.fill('#email', 'ada.lovelace@example.com');
      await page.type('#password', 'another try');
      assert.deepEqual(await places(page), shown, 'while typing');
      await page.screenshot({ path: screenshotPath(`signin-error-${message.length}`), animations: 'disabled' });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
