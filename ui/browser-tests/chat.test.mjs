// The assistant chat against a fake native side behind the real bridge
// script: channel messages arrive in bursts and out of order, the command's
// answer comes after them.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { calls, it, newPage, screenshotPath, together, useBrowser } from './harness.mjs';
import { liveAnswers } from './fixtures.mjs';

const env = useBrowser();

const READY = { assistantReady: true, remaining: 5 };

async function open(extra = {}, viewport = undefined) {
  const answers = liveAnswers({ vitals_chat_quota: READY, vitals_chat: { __hold: true }, ...extra });
  const p = await newPage(env.chrome.browser, { answers, clock: true, viewport });
  await p.page.goto(env.server.url + '/', { waitUntil: 'domcontentloaded' });
  await p.page.clock.runFor(200);
  await p.page.waitForSelector('.vyk-chat', { state: 'attached' });
  return p;
}

// Delivers channel envelopes of the n-th vitals_chat call, in the given order.
async function deliver(page, envelopes, n = 0) {
  const call = (await calls(page, 'vitals_chat'))[n];
  const channel = Number(String(call.args.onEvent).split(':')[1]);
  await page.evaluate(
    ({ channel, envelopes }) => {
      for (const e of envelopes) window.__VYK_BRIDGE__._deliver({ kind: 'channel', channel, ...e });
    },
    { channel, envelopes },
  );
  await page.clock.runFor(200);
}

const settle = async (page) => {
  await page.evaluate(() => window.__fake.release('vitals_chat', null));
  await page.clock.runFor(200);
};

const delta = (index, text) => ({ index, message: { type: 'delta', text } });

describe('assistant chat', together, () => {
  // Below the cards (1180 px wide and less) the chat scrolls with the page:
  // once its own list is at an end, the wheel scrolls the page on, in both
  // directions, so the composer comes into view.
  it('hands the wheel back to the page at the ends of its list at 1024x700', async () => {
    const { page, context, errors } = await open({}, { width: 1024, height: 700 });
    await page.click('text=Are my temps healthy?');
    const lines = Array.from({ length: 60 }, (_, i) => delta(i, `line ${i}\n\n`));
    await deliver(page, [...lines, { index: 60, message: { type: 'done', remaining: 4 } }, { index: 61, end: true }]);
    await settle(page);
    const state = () =>
      page.evaluate(() => {
        const list = document.querySelector('.vyk-chat__list');
        const content = document.querySelector('.vyk-content');
        const input = document.querySelector('.vyk-chat__input').getBoundingClientRect();
        return {
          listTop: list.scrollTop,
          listAtEnd: list.scrollTop + list.clientHeight >= list.scrollHeight - 1,
          page: content.scrollTop,
          pageAtEnd: content.scrollTop + content.clientHeight >= content.scrollHeight - 1,
          composerShown: input.bottom <= window.innerHeight,
        };
      });
    assert.ok((await page.evaluate(() => document.querySelector('.vyk-chat__list').scrollHeight)) > 1000);
    // The list's top in the lower half of the view, the composer below the
    // window's edge.
    await page.evaluate(() => {
      document.querySelector('.vyk-chat__list').scrollTop = 0;
      const content = document.querySelector('.vyk-content');
      const view = content.getBoundingClientRect();
      const list = document.querySelector('.vyk-chat__list').getBoundingClientRect();
      content.scrollTop += list.top - (view.top + view.height / 2);
    });
    const start = await state();
    assert.equal(start.composerShown, false);
    const box = await page.locator('.vyk-chat__list').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 60);
    // Down: the list to its end, then the page on until it ends too.
    for (let step = 0; step < 200 && !(await state()).pageAtEnd; step++) await page.mouse.wheel(0, 120);
    const down = await state();
    assert.deepEqual(down, { ...down, listAtEnd: true, pageAtEnd: true, composerShown: true });
    assert.ok(down.page > start.page);
    // Up again: the list to its top, then the page back above where it was.
    const listBox = await page.locator('.vyk-chat__list').boundingBox();
    await page.mouse.move(listBox.x + listBox.width / 2, listBox.y + 60);
    for (let step = 0; step < 200 && (await state()).page >= start.page; step++) await page.mouse.wheel(0, -120);
    const up = await state();
    assert.equal(up.listTop, 0);
    assert.ok(up.page < start.page, `the page scrolled back up (${up.page} < ${start.page})`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('renders deltas arriving in bursts and out of order, in order; only the answer ends the exchange', async () => {
    const { page, context, errors } = await open();
    await page.click('text=Are my temps healthy?');
    await page.waitForSelector('.vyk-chat__typing');
    assert.equal(await page.locator('.vyk-chat__starter').count(), 0);
    assert.ok(await page.locator('.vyk-chat__input').isDisabled());
    assert.ok(await page.locator('.vyk-chat__send').isDisabled());
    assert.equal(await page.locator('.vyk-chat__send').textContent(), '…');

    const [call] = await calls(page, 'vitals_chat');
    assert.deepEqual(call.args.messages, [{ role: 'user', content: 'Are my temps healthy?' }]);
    assert.equal(call.args.vitals.hostname, 'BENCH-RIG');
    assert.equal(call.args.vitals.hoursSinceLastService, 5000);
    assert.ok(!('gpuDriverVersion' in call.args.vitals) || call.args.vitals.gpuDriverVersion === '');

    await deliver(page, [delta(2, '**fine**'), delta(0, 'Temps '), delta(1, 'look ')]);
    await deliver(page, [delta(4, '\n- b'), delta(3, '\n\n- a')]);
    await deliver(page, [{ index: 6, end: true }, { index: 5, message: { type: 'done', remaining: 4 } }]);
    const answer = page.locator('.vyk-chat__msg--assistant');
    assert.equal(
      await answer.innerHTML(),
      '<p class="vyk-chat__p">Temps look <strong>fine</strong></p><ul class="vyk-chat__ul"><li>a</li><li>b</li></ul>',
    );
    // "done" arrived, but the call has not answered yet.
    assert.ok(await page.locator('.vyk-chat__input').isDisabled());
    await settle(page);
    assert.ok(!(await page.locator('.vyk-chat__input').isDisabled()));
    assert.equal(await page.locator('.vyk-chat__send').textContent(), '→');
    await page.screenshot({ path: screenshotPath('chat-answer'), animations: 'disabled' });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('an error event shows its message; a later question carries it in the history', async () => {
    const { page, context } = await open();
    await page.fill('.vyk-chat__input', 'Is 90°C ok?');
    await page.press('.vyk-chat__input', 'Enter');
    await deliver(page, [
      { index: 0, message: { type: 'error', message: 'Sign in to VYK ZELT to use the assistant.', quota: false } },
      { index: 1, end: true },
    ]);
    await settle(page);
    assert.equal(await page.locator('.vyk-chat__msg--assistant').textContent(), 'Sign in to VYK ZELT to use the assistant.');
    await page.fill('.vyk-chat__input', 'again');
    await page.click('.vyk-chat__send');
    const second = (await calls(page, 'vitals_chat'))[1];
    assert.deepEqual(second.args.messages.slice(1), [
      { role: 'assistant', content: 'Sign in to VYK ZELT to use the assistant.' },
      { role: 'user', content: 'again' },
    ]);
    await context.close();
  });

  it('readiness: false keeps the coming-soon panel; the service-down fallback shows the chat', async () => {
    for (const [quota, soon] of [
      [{ assistantReady: false }, true],
      [{ authenticated: true, remaining: null, subscribed: false, unavailable: true, unlimited: true }, false],
      [{ reject: 'bridge down' }, true],
    ]) {
      const { page, context } = await open({ vitals_chat_quota: quota });
      await page.clock.runFor(200);
      assert.equal(await page.locator('.vyk-chat--soon').count(), soon ? 1 : 0, JSON.stringify(quota));
      if (soon) {
        assert.equal(await page.locator('.vyk-chat__soon-cta').textContent(), 'COMING SOON');
        assert.ok(await page.locator('.vyk-chat__soon-cta').isDisabled());
      } else {
        assert.equal(await page.locator('.vyk-chat__starter').count(), 3);
      }
      await context.close();
    }
  });

  it('follows a long answer at the bottom, but not once the user scrolled up', async () => {
    const { page, context } = await open();
    await page.click('text=Is my PC due a service?');
    // A frame at a time, each adding less than the follow distance.
    for (let i = 0; i < 40; i += 2) {
      await deliver(page, [delta(i, `Paragraph ${i} of a long answer.\n\n`), delta(i + 1, `Paragraph ${i + 1}.\n\n`)]);
    }
    const gap = () => page.locator('.vyk-chat__list').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    assert.ok((await gap()) < 1, 'follows the bottom');
    await page.locator('.vyk-chat__list').evaluate((el) => {
      el.scrollTop = 0;
    });
    await deliver(page, [delta(40, 'More text.\n\n'), delta(41, 'And more.')]);
    assert.equal(await page.locator('.vyk-chat__list').evaluate((el) => el.scrollTop), 0);
    await context.close();
  });

  it('in demo mode every question gets the fixed sample answer at once', async () => {
    const { page, context, errors } = await newPage(env.chrome.browser);
    await page.goto(env.server.url + '/');
    await page.click('text=What\'s limiting my performance?');
    await page.waitForSelector('.vyk-chat__msg--assistant .vyk-chat__p');
    assert.equal(
      await page.locator('.vyk-chat__msg--assistant').textContent(),
      'Your GPU is sitting at 32°C with a 74°C session peak — that peak is a game doing what a game does, and 32°C idle is a healthy card.',
    );
    assert.ok(!(await page.locator('.vyk-chat__input').isDisabled()));
    assert.deepEqual(errors, []);
    await context.close();
  });
});
