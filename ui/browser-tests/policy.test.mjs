// The page's Content-Security-Policy: the app runs under it without a single
// refusal, and anything not from the app's own origin is refused.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { it, newPage, useBrowser } from './harness.mjs';

const env = useBrowser();

const recordViolations = `(() => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));
})();`;

describe('content security policy', () => {
  it('lets the app draw with its own files only', async () => {
    const { page, context, errors } = await newPage(env.chrome.browser, { init: [recordViolations] });
    await page.goto(env.server.url + '/', { waitUntil: 'load' });
    await page.waitForSelector('.vyk-dashboard');
    // Styles, the noise layer's image and the script all came from the origin.
    assert.ok(await page.evaluate(() => getComputedStyle(document.body, '::after').backgroundImage.includes('/assets/')));
    assert.deepEqual(await page.evaluate(() => window.__violations), []);

    await page.evaluate(async (elsewhere) => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.append(script);
      const style = document.createElement('style');
      style.textContent = 'body { --vyk-injected: yes }';
      document.head.append(style);
      const img = document.createElement('img');
      img.src = elsewhere + '/pixel.png';
      document.body.append(img);
      const frame = document.createElement('iframe');
      frame.src = elsewhere + '/';
      document.body.append(frame);
      await fetch(elsewhere + '/data').catch(() => {});
    }, 'http://127.0.0.2:9');
    // Each refusal is reported by an event of its own.
    await page.waitForFunction(() => window.__violations.length >= 5);
    assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--vyk-injected')), '');
    const refused = (await page.evaluate(() => window.__violations)).map((v) => v.split(' ')[0]).sort();
    assert.deepEqual(refused, ['connect-src', 'frame-src', 'img-src', 'script-src-elem', 'style-src-elem']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
