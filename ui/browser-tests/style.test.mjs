// The style sheet as Chromium computes it: tokens, cascade order, motion
// pausing, reduced motion and the layout widths.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { it, newPage, screenshotPath, together, useBrowser } from './harness.mjs';
import { liveAnswers, snapshot } from './fixtures.mjs';

const env = useBrowser();

async function open({ answers = null, viewport = { width: 1280, height: 800 }, reducedMotion } = {}) {
  // The page clock stands still so the frame-rate monitor cannot switch on
  // low mode on a slow software renderer; CSS animations run on real time.
  const p = await newPage(env.chrome.browser, { answers, viewport, clock: true });
  if (reducedMotion) await p.page.emulateMedia({ reducedMotion });
  await p.page.goto(env.server.url + '/', { waitUntil: 'domcontentloaded' });
  await p.page.clock.runFor(100);
  await p.page.waitForSelector('.vyk-dash-hero');
  await p.page.clock.runFor(100);
  assert.equal(await p.page.evaluate(() => document.documentElement.className), '');
  return p;
}

describe('style sheet', together, () => {
  it('declares the tokens on the root, dark only', async () => {
    const { page, context } = await open();
    const tokens = await page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      const get = (n) => s.getPropertyValue(n).trim();
      const names = [...document.styleSheets].flatMap((sheet) =>
        [...sheet.cssRules].filter((r) => r.selectorText === ':root').flatMap((r) => [...r.style].filter((p) => p.startsWith('--'))),
      );
      return {
        scheme: s.colorScheme,
        surface: get('--vyk-surface'),
        hotGlow: get('--vyk-status-hot-glow'),
        dataHot: get('--vyk-data-hot'),
        engine: get('--vyk-engine'),
        space5: get('--vyk-space-5'),
        bg: getComputedStyle(document.body).backgroundColor,
        unprefixed: names.filter((n) => !n.startsWith('--vyk-')),
        count: new Set(names).size,
      };
    });
    assert.equal(tokens.scheme, 'dark');
    assert.equal(tokens.surface, '#141414');
    assert.equal(tokens.hotGlow.replace(/\b0?\./g, '.'), 'rgba(248, 113, 113, .65)');
    assert.equal(tokens.dataHot, '#fbbf24');
    assert.equal(tokens.engine, '#f7931a');
    assert.equal(tokens.space5, '24px');
    assert.equal(tokens.bg, 'rgb(0, 0, 0)');
    assert.deepEqual(tokens.unprefixed, []);
    assert.ok(tokens.count >= 100, `only ${tokens.count} tokens`);
    await context.close();
  });

  it('later utilities win: an eyebrowed block heading is 11 px, dim, upper case', async () => {
    const { page, context } = await open();
    const style = await page.locator('.vyk-vitals__eyebrow').evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.fontSize, s.color, s.textTransform, s.fontWeight];
    });
    assert.deepEqual(style, ['11px', 'rgb(85, 85, 85)', 'uppercase', '700']);
    // The stage decides the hero's border: the engine colour at 40 %.
    const border = await page.locator('.vyk-dash-hero').evaluate((el) => getComputedStyle(el).borderTopColor);
    assert.match(border, /0\.4\)$/);
    await context.close();
  });

  it('health helpers take their state: hot pulses, neutral neither glows nor pulses', async () => {
    const hot = { ...snapshot, gpuTemp: { ...snapshot.gpuTemp, current: 90 }, vramTotalMb: 0 };
    const { page, context } = await open({ answers: liveAnswers({ get_rig_health: hot }) });
    // Once the dot's colour transition has ended.
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('.vyk-vitals__panel.vyk-health--hot .vyk-h-dot')).backgroundColor === 'rgb(239, 68, 68)',
    );
    const dot = await page.locator('.vyk-vitals__panel.vyk-health--hot .vyk-h-dot').evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.animationName, s.animationDuration, s.backgroundColor];
    });
    assert.deepEqual(dot, ['vyk-pulse-hot', '0.7s', 'rgb(239, 68, 68)']);
    const vram = page.locator('.vyk-meter >> nth=3');
    assert.match(await vram.getAttribute('class'), /vyk-meter--unknown vyk-health--neutral/);
    const neutral = await vram.locator('.vyk-meter__value').evaluate((el) => [getComputedStyle(el).animationName, getComputedStyle(el).textShadow]);
    assert.equal(neutral[0], 'none');
    assert.match(neutral[1], /^rgba\(0, 0, 0, 0\)|none/);
    assert.equal(await vram.locator('.vyk-meter__track').evaluate((el) => getComputedStyle(el).borderTopStyle), 'dashed');
    await context.close();
  });

  it('the pause classes freeze animations where they stand and drop transitions and blurs', async () => {
    const { page, context } = await open();
    await page.click('.vyk-header__news');
    // The page's timers stand still (fake clock): waits happen out here.
    const bar = () =>
      page.evaluate(() => {
        const el = document.querySelector('.vyk-header__mark-bar');
        return [getComputedStyle(el).animationPlayState, el.getAnimations()[0].currentTime];
      });
    for (const cls of ['vyk-low-fps', 'vyk-window-hidden', 'vyk-window-idle']) {
      await page.evaluate((c) => document.documentElement.classList.add(c), cls);
      // The pause takes hold with the next frame.
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState === 'paused'));
      const [state, t0] = await bar();
      assert.equal(state, 'paused', cls);
      const frozen = await page.evaluate(() => ({
        running: document.getAnimations().filter((a) => a.playState === 'running').length,
        transition: getComputedStyle(document.querySelector('.vyk-tabbar__tab')).transitionDuration,
        blur: getComputedStyle(document.querySelector('.vyk-news-backdrop')).backdropFilter,
        dialogOpacity: getComputedStyle(document.querySelector('.vyk-news-dialog')).opacity,
      }));
      assert.deepEqual(frozen, { running: 0, transition: '0s', blur: 'none', dialogOpacity: '1' }, cls);
      const paused = await page.evaluate(() => document.getAnimations().every((a) => a.playState === 'paused'));
      assert.ok(paused, `${cls}: every animation paused`);
      await page.evaluate((c) => document.documentElement.classList.remove(c), cls);
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.vyk-header__mark-bar')).animationPlayState === 'running');
      const [after, t1] = await bar();
      assert.equal(after, 'running', cls);
      // Resumed from the frame where it stopped, not restarted from 0.
      assert.ok(t1 >= t0 - 1, `${cls}: resumed from the frozen frame (${t0} -> ${t1})`);
    }
    await context.close();
  });

  it('decorative motion holds still between the shared ticks and moves only on them', async () => {
    const { page, context } = await open({ answers: liveAnswers() });
    // The page's timers run on the fake clock: the motion clock ticks only when it is advanced.
    await page.clock.runFor(300);
    // [selector, pseudo-element, property, ms between its positions]
    const cases = [
      ['.vyk-header__mark-bar', null, 'opacity', 200],
      ['.vyk-particles__dot', null, 'transform', 200],
      ['.vyk-aurora', '::before', 'transform', 800],
      ['.vyk-app', '::after', 'transform', 1600],
    ];
    const read = () =>
      page.evaluate(
        (cases) => cases.map(([sel, pseudo, prop]) => getComputedStyle(document.querySelector(sel), pseudo).getPropertyValue(prop)),
        cases,
      );
    const endless = await page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.effect.getComputedTiming().iterations === Infinity)
        .map((a) => a.playState),
    );
    assert.ok(endless.length >= 10, `only ${endless.length} endless animations`);
    assert.ok(
      endless.every((s) => s === 'paused'),
      'the clock holds every endless animation',
    );
    const before = await read();
    await page.waitForTimeout(700); // real time passes, the clock stands
    assert.deepEqual(await read(), before, 'nothing moves between ticks');
    await page.clock.runFor(1600);
    const after = await read();
    cases.forEach(([sel, pseudo], i) => assert.notEqual(after[i], before[i], `${sel}${pseudo ?? ''} moved with the clock`));
    await context.close();
  });

  it('a dialog opened while the window is idle is fully visible at once', async () => {
    const { page, context } = await open();
    await page.evaluate(() => document.documentElement.classList.add('vyk-window-idle'));
    await page.click('.vyk-header__news');
    const opacity = await page.locator('.vyk-news-dialog').evaluate((el) => getComputedStyle(el).opacity);
    assert.equal(opacity, '1');
    await context.close();
  });

  it('reduced motion stills the stage and the health pulses but keeps the mark bars', async () => {
    const hot = { ...snapshot, gpuTemp: { ...snapshot.gpuTemp, current: 90 } };
    const { page, context } = await open({ answers: liveAnswers({ get_rig_health: hot }), reducedMotion: 'reduce' });
    const r = await page.evaluate(() => {
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        particle: [cs('.vyk-particles__dot').animationName, cs('.vyk-particles__dot').opacity],
        hotDot: cs('.vyk-health--hot .vyk-h-dot').animationName,
        mark: cs('.vyk-header__mark-bar').animationName,
        due: cs('.vyk-dash-hero__status--due').animationName,
      };
    });
    assert.deepEqual(r, { particle: ['none', '0.35'], hotDot: 'none', mark: 'vyk-mark-pulse', due: 'vyk-dash-due-pulse' });
    await context.close();
  });

  it('at 1180 px the chat slot sits under the cards; at 1181 px it is the sticky right column', async () => {
    for (const [width, position, height] of [
      [1180, 'static', '520px'],
      [1181, 'sticky', null],
    ]) {
      const { page, context } = await open({ viewport: { width, height: 800 } });
      const chat = await page.locator('.vyk-chat').evaluate((el) => {
        const s = getComputedStyle(el);
        return { position: s.position, height: s.height, width: el.getBoundingClientRect().width };
      });
      assert.equal(chat.position, position);
      if (height) assert.equal(chat.height, height);
      else assert.ok(chat.width >= 300);
      await context.close();
    }
  });

  it('at 720 px the vitals panels stack; at 721 px they stand side by side', async () => {
    for (const [width, columns] of [
      [720, 1],
      [721, 2],
    ]) {
      const { page, context } = await open({ viewport: { width, height: 800 } });
      const cols = await page.locator('.vyk-vitals__cells').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
      assert.equal(cols, columns);
      if (width === 720) await page.screenshot({ path: screenshotPath('demo-dashboard-720'), animations: 'disabled' });
      await context.close();
    }
  });

  it('an open session figure spans the whole strip', async () => {
    const { page, context } = await open();
    await page.click('.vyk-vital__head >> nth=0');
    const [strip, cell] = await page.evaluate(() => [
      document.querySelector('.vyk-dash-vitals__strip').getBoundingClientRect().width,
      document.querySelector('.vyk-vital--open').getBoundingClientRect().width,
    ]);
    assert.ok(Math.abs(strip - cell) < 1);
    await context.close();
  });
});
