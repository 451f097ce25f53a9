// The injected bridge script, run against a fake window and message handler.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';

const source = readFileSync(join(__dirname, 'bridge.js'), 'utf8');

interface FakeWindow {
  webkit?: { messageHandlers: { vyk: { postMessage: (text: string) => void } } };
  __VYK_BRIDGE__?: any;
  addEventListener: (type: string, fn: (e: any) => void, capture?: boolean) => void;
  clickHandler?: (e: any) => void;
}

function load(withHandler = true) {
  const posted: any[] = [];
  const w: FakeWindow = {
    addEventListener: (type, fn) => {
      if (type === 'click') w.clickHandler = fn;
    },
  };
  if (withHandler) w.webkit = { messageHandlers: { vyk: { postMessage: (text) => posted.push(JSON.parse(text)) } } };
  new Function('window', source)(w);
  return { w, bridge: w.__VYK_BRIDGE__, posted };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('bridge invoke', () => {
  it('posts {id, cmd, args} and settles on the matching reply only', async () => {
    const { bridge, posted } = load();
    const a = bridge.invoke('get_rig_health');
    const b = bridge.invoke('get_history_daily', { days: 30 });
    expect(posted).toEqual([
      { id: 1, cmd: 'get_rig_health', args: {} },
      { id: 2, cmd: 'get_history_daily', args: { days: 30 } },
    ]);
    bridge._deliver({ kind: 'reject', id: 2, error: 'command x not found' });
    bridge._deliver({ kind: 'resolve', id: 99, value: 'stray' }); // unknown id: ignored
    bridge._deliver(JSON.stringify({ kind: 'resolve', id: 1, value: { ok: true } }));
    await expect(a).resolves.toEqual({ ok: true });
    await expect(b).rejects.toBe('command x not found');
    // A second reply for a settled id changes nothing and does not throw.
    expect(() => bridge._deliver({ kind: 'resolve', id: 1, value: 2 })).not.toThrow();
  });

  it('rejects at once when the native message handler is missing', async () => {
    const { bridge } = load(false);
    await expect(bridge.invoke('get_version')).rejects.toThrow('native bridge unavailable');
  });

  it('is frozen and defined once', () => {
    const { w, bridge } = load();
    new Function('window', source)(w);
    expect(w.__VYK_BRIDGE__).toBe(bridge);
    expect(Object.isFrozen(bridge)).toBe(true);
  });
});

describe('bridge channel', () => {
  it('stands in the args as "__CHANNEL__:<id>"', () => {
    const { bridge, posted } = load();
    const ch = new bridge.Channel();
    bridge.invoke('vitals_chat', { messages: [], vitals: {}, onEvent: ch });
    expect(posted[0].args.onEvent).toBe(`__CHANNEL__:${ch.id}`);
  });

  it('hands messages over in index order and forgets the channel at the end', () => {
    const { bridge } = load();
    const seen: unknown[] = [];
    const ch = new bridge.Channel((m: unknown) => seen.push(m));
    const send = (env: object) => bridge._deliver({ kind: 'channel', channel: ch.id, ...env });
    send({ index: 1, message: 'b' });
    expect(seen).toEqual([]);
    send({ index: 0, message: 'a' });
    expect(seen).toEqual(['a', 'b']);
    send({ index: 3, end: true });
    send({ index: 2, message: 'c' });
    expect(seen).toEqual(['a', 'b', 'c']);
    send({ index: 3, message: 'late' }); // unregistered by now
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it('an end at index 0 unregisters at once; onmessage is replaceable', () => {
    const { bridge } = load();
    const first = vi.fn();
    const ch = new bridge.Channel(first);
    const later = vi.fn();
    ch.onmessage = later;
    bridge._deliver({ kind: 'channel', channel: ch.id, index: 0, end: true });
    bridge._deliver({ kind: 'channel', channel: ch.id, index: 0, message: 'x' });
    expect(first).not.toHaveBeenCalled();
    expect(later).not.toHaveBeenCalled();
  });
});

describe('bridge events', () => {
  it('listens, delivers payloads and unlistens', async () => {
    const { bridge, posted } = load();
    const got: any[] = [];
    const listening = bridge.listen('update-found', (e: any) => got.push(e));
    expect(posted[0]).toMatchObject({ cmd: 'plugin:event|listen', args: { event: 'update-found', target: { kind: 'Any' } } });
    const handler = posted[0].args.handler;
    bridge._deliver({ kind: 'resolve', id: posted[0].id, value: 7 });
    const unlisten = await listening;
    bridge._deliver({ kind: 'event', handler, event: 'update-found', eventId: 7, payload: { version: '1.0.0' } });
    expect(got).toEqual([{ event: 'update-found', id: 7, payload: { version: '1.0.0' } }]);
    unlisten();
    expect(posted[1]).toMatchObject({ cmd: 'plugin:event|unlisten', args: { event: 'update-found', eventId: 7 } });
    bridge._deliver({ kind: 'event', handler, event: 'update-found', eventId: 7, payload: null });
    expect(got).toHaveLength(1);
  });

  it('a failed listen forgets its handler', async () => {
    const { bridge, posted } = load();
    const handler = vi.fn();
    const listening = bridge.listen('update-failed', handler);
    bridge._deliver({ kind: 'reject', id: posted[0].id, error: 'not allowed' });
    await expect(listening).rejects.toBe('not allowed');
    bridge._deliver({ kind: 'event', handler: posted[0].args.handler, event: 'update-failed', eventId: 1, payload: {} });
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('bridge link clicks', () => {
  function anchor(href: string, target = '') {
    return { tagName: 'A', href, getAttribute: (n: string) => (n === 'target' ? target : null), parentNode: null };
  }
  function click(over: object) {
    return { defaultPrevented: false, button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, preventDefault: vi.fn(), ...over };
  }

  it.each([
    ['_blank https link', anchor('https://example.com/a', '_blank'), {}, true],
    ['ctrl-click on a plain link', anchor('https://example.com/a'), { ctrlKey: true }, true],
    ['mailto with target _blank', anchor('mailto:a@example.com', '_blank'), {}, true],
    // A plain click can never navigate the window away from the app.
    ['plain click on an https link', anchor('https://example.com/a'), {}, true],
    ['plain click on a mailto link', anchor('mailto:a@example.com'), {}, true],
    ['plain click on a tel link', anchor('tel:+15550100'), {}, true],
    ['alt held', anchor('https://example.com/a', '_blank'), { altKey: true }, true],
    ['a link within the app', anchor('vyk://localhost/#care'), {}, false],
    ['already handled by the page', anchor('https://example.com/a'), { defaultPrevented: true }, false],
    ['middle button', anchor('https://example.com/a', '_blank'), { button: 1 }, false],
    ['file scheme', anchor('file:///etc/passwd', '_blank'), {}, false],
    ['javascript scheme', anchor('javascript:alert(1)'), {}, false],
  ])('%s', async (_name, target, over, opened) => {
    const { w, posted } = load();
    const e = click({ target, ...over });
    w.clickHandler!(e);
    await tick();
    expect(e.preventDefault).toHaveBeenCalledTimes(opened ? 1 : 0);
    expect(posted.filter((p) => p.cmd === 'plugin:opener|open_url')).toHaveLength(opened ? 1 : 0);
  });
});
