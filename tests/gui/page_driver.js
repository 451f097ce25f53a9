// Drives the page inside the real program for the desktop test (test builds
// inject it after the page's own script when VYK_TEST_PAGE_SCRIPT names it).
// It reports through the page's own error-report command, so every step
// shows in the program's log as "FRONTEND: e2e: ...". Where the test must act
// (a real click, a screenshot, stopping the service) the driver says "wait
// NAME" and goes on once the test has resized the window to 1024 px wide and
// back to 1280 px. The test prepends `const E2E_SCENARIO = "...";`.
(() => {
  const bridge = window.__VYK_BRIDGE__;
  if (!bridge || window.__vykDriver) return;
  window.__vykDriver = true;

  const report = (message, detail = '') =>
    bridge.invoke('report_frontend_error', { message: `e2e: ${message}`, detail }).catch(() => {});
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const $ = (selector) => document.querySelector(selector);
  const $$ = (selector) => [...document.querySelectorAll(selector)];
  const text = (selector) => ($(selector)?.textContent ?? '').trim();

  // The deadline only guards against a hang; a busy machine may be slow.
  async function until(what, predicate, ms = 120000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const value = predicate();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  // Until every running transition and finite animation has ended, and two
  // frames later, so that what they left is laid out and painted. A paused
  // one (the page's pause classes: an unfocused window) stands where it is
  // and is not waited for; one paused meanwhile is given five seconds.
  async function settled() {
    const running = document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.race([Promise.all(running.map((a) => a.finished.catch(() => {}))), sleep(5000)]);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }
  const shown = (selector) => until(selector, () => $$(selector).find((el) => el.checkVisibility()));

  // React reads typed text through the native value setter and input events.
  function type(selector, value) {
    const input = $(selector);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function overflow() {
    const wide = $$('body *').filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.right > window.innerWidth + 0.5;
    });
    return `${document.documentElement.scrollWidth - window.innerWidth} ${wide.slice(0, 3).map((el) => el.className).join(',')}`;
  }

  // The test screenshots at 1280 px, narrows the window to 1024 px,
  // screenshots again and widens it back.
  async function handshake(name) {
    await settled();
    await report(`overflow ${name} ${window.innerWidth} ${overflow()}`);
    await report(`wait ${name}`);
    await until(`${name}: narrow window`, () => window.innerWidth <= 1100);
    await settled();
    await report(`overflow ${name} ${window.innerWidth} ${overflow()}`);
    await report(`narrow ${name}`);
    await until(`${name}: wide window`, () => window.innerWidth >= 1200);
    await settled();
  }

  const scrollContent = (where) => {
    const content = $('.vyk-content');
    content.scrollTo(0, where === 'top' ? 0 : content.scrollHeight);
  };

  async function tab(n, selector) {
    $$('.vyk-tabbar__tab')[n].click();
    return shown(selector);
  }

  async function signIn(email, password) {
    $('.vyk-header__signin').click();
    await shown('.vyk-login__form');
    type('#email', email);
    type('#password', password);
    await until('an enabled submit button', () => !$('.vyk-login__submit').disabled);
    $('.vyk-login__submit').click();
  }

  // A starter question on the dashboard: the answer must grow on screen
  // piece by piece and stand whole once the exchange is over. Each length
  // the page gives the answer is recorded when the page changes it, not
  // when a poll happens to look, so a loaded machine that draws less often
  // still counts every piece it drew.
  async function chat() {
    await shown('.vyk-chat__starter');
    const answer = () => $$('.vyk-chat__msg--assistant').pop();
    const shownLength = () => {
      const message = answer();
      return message && !message.querySelector('.vyk-chat__typing') ? message.textContent.length : 0;
    };
    const lengths = [];
    const record = () => {
      const length = shownLength();
      if (length && lengths[lengths.length - 1] !== length) lengths.push(length);
    };
    const changes = new MutationObserver(record);
    changes.observe($('.vyk-chat__list'), { childList: true, subtree: true, characterData: true });
    $$('.vyk-chat__starter')[0].click();
    await until('the streamed answer', () => !$('.vyk-chat__input').disabled && shownLength() > 0, 60000);
    record();
    changes.disconnect();
    await report(`chat grew ${lengths.length}`);
    await report(`chat answer ${answer().textContent}`);
    await handshake('chat');
  }

  async function online() {
    await shown('.vyk-header__signin');
    await signIn('demo@vyk-zelt.example', 'wrong password');
    await shown('.vyk-login__error');
    await report(`sign-in error ${text('.vyk-login__error')}`);
    await handshake('signin');
    type('#password', 'orvan-demo');
    $('.vyk-login__submit').click();
    await shown('.vyk-header__account-name');
    await report(`signed in as ${text('.vyk-header__account-name')}`);
    await chat();

    await tab(1, '.vyk-ref-row');
    await shown('.vyk-vykzelt-ref');
    const names = $$('.vyk-ref-row__name').map((el) => el.textContent);
    const mine = $$('.vyk-ref-row').findIndex((row) => row.classList.contains('vyk-ref-row--me'));
    await report(`leaderboard ${names.join('|')}`);
    await report(`own row ${mine + 1} rank ${text('.vyk-ref-hero__rank')} code ${text('.vyk-ref-hero__code')}`);
    await report(`programme ${text('.vyk-vykzelt-ref__link')}`);
    const button = $('.vyk-ref-btn--primary');
    button.scrollIntoView({ block: 'center', behavior: 'instant' });
    await settled();
    const r = button.getBoundingClientRect();
    await report(`click copy-link ${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`);
    await until('COPIED ✓', () => button.textContent === 'COPIED ✓', 60000);
    await report('copied');
    scrollContent('top');
    await handshake('referrals');
    scrollContent('bottom');
    await handshake('referrals-board');

    await tab(2, '.vyk-toggle');
    await until('the rig id', () => text('.vyk-settings__value') !== '—');
    const launch = () => $$('.vyk-toggle')[0];
    await report(`settings launch ${launch().getAttribute('aria-checked')} rig ${text('.vyk-settings__value')}`);
    await handshake('settings');
    launch().click();
    await until('launch off and saved', () => launch().getAttribute('aria-checked') === 'false' && text('.vyk-settings__section-hint').startsWith('Saved · '));
    await report('launch off');
    await handshake('launch-off');
    launch().click();
    await until('launch on and saved', () => launch().getAttribute('aria-checked') === 'true' && text('.vyk-settings__section-hint').startsWith('Saved · '));
    await report('launch on');
    await handshake('launch-on');

    await tab(0, '.vyk-dash-hero');
    $('.vyk-header__news').click();
    await shown('.vyk-news-item');
    await report(`news ${$$('.vyk-news-item__title').map((el) => el.textContent).join('|')}`);
    await handshake('news');
    $('.vyk-news-dialog__close').click();
    await handshake('dashboard');

    $('.vyk-header__account-btn').click();
    await shown('.vyk-header__menu');
    await report(`menu ${text('.vyk-header__menu-email')} ${text('.vyk-header__menu-tier')}`);
    $('.vyk-header__menu-action').click();
    await shown('.vyk-header__signin');
    await report('signed out');

    // The service goes away.
    await handshake('stop-service');
    await tab(1, '.vyk-ref-board__empty');
    await until('the failed leaderboard', () => text('.vyk-ref-board__empty') === 'No referrals yet — be the first.', 60000);
    await report(`offline referrals ${text('.vyk-ref-board__empty')} | ${$$('.vyk-ref-stat__value').map((el) => el.textContent).join(' ')} | ${text('.vyk-ref-hero__rank')}`);
    await handshake('referrals-offline');
    scrollContent('bottom');
    await handshake('referrals-offline-board');
    await tab(0, '.vyk-dash-hero');
    $('.vyk-header__news').click();
    await shown('.vyk-news-error');
    await report(`offline news ${text('.vyk-news-error')}`);
    $('.vyk-news-dialog__close').click();
    await tab(2, '.vyk-toggle');
    await report('offline settings ok');
    // The sign-in screen last: it offers no way back to the frame.
    await signIn('demo@vyk-zelt.example', 'orvan-demo');
    await shown('.vyk-login__error');
    await report(`offline sign-in ${text('.vyk-login__error')}`);
    await handshake('signin-offline');
  }

  const scenarios = { online };
  const scenario = typeof E2E_SCENARIO === 'string' ? E2E_SCENARIO : 'online';
  const start = () =>
    scenarios[scenario]().then(
      () => report('done'),
      (err) => report(`failed ${err && err.message ? err.message : err}`, document.body.innerText.slice(0, 2000)),
    );
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
