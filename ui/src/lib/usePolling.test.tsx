import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePolling } from './usePolling';
import type { PollState } from './usePolling';

let hidden = false;
function setHidden(h: boolean) {
  hidden = h;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Probe({ fn, period, out }: { fn: () => Promise<string>; period: number; out: (s: PollState<string>) => void }) {
  out(usePolling(fn, period));
  return null;
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}

describe('usePolling', () => {
  it('calls at once and every period; a failure keeps the last answer', async () => {
    const answers: Array<() => Promise<string>> = [
      () => Promise.resolve('a'),
      () => Promise.reject('boom'),
      () => Promise.resolve('c'),
    ];
    const fn = vi.fn(() => answers.shift()!());
    let state!: PollState<string>;
    render(<Probe fn={fn} period={5000} out={(s) => (state = s)} />);
    expect(state.loading).toBe(true);
    await flush();
    expect(fn).toHaveBeenCalledTimes(1);
    expect(state).toEqual({ data: 'a', error: null, loading: false });
    await act(async () => vi.advanceTimersByTime(5000));
    await flush();
    expect(state).toEqual({ data: 'a', error: 'boom', loading: false });
    await act(async () => vi.advanceTimersByTime(5000));
    await flush();
    expect(state).toEqual({ data: 'c', error: null, loading: false });
  });

  it('with keepEqual an answer equal to the last keeps the last state object; a changed one replaces it', async () => {
    const answers = [{ t: 61, on: true }, { t: 61, on: true }, { t: 62, on: true }];
    const fn = vi.fn(() => Promise.resolve(structuredClone(answers.shift()!)));
    const seen: Array<PollState<{ t: number; on: boolean }>> = [];
    function ObjectProbe() {
      seen.push(usePolling(fn, 5000, true));
      return null;
    }
    render(<ObjectProbe />);
    await flush();
    const first = seen[seen.length - 1];
    await act(async () => vi.advanceTimersByTime(5000));
    await flush();
    expect(fn).toHaveBeenCalledTimes(2);
    expect(seen[seen.length - 1]).toBe(first);
    await act(async () => vi.advanceTimersByTime(5000));
    await flush();
    const last = seen[seen.length - 1];
    expect(last.data).toEqual({ t: 62, on: true });
    expect(last.data).not.toBe(first.data);
  });

  it('stops while hidden and calls at once when visible again', async () => {
    const fn = vi.fn(() => Promise.resolve('x'));
    let state!: PollState<string>;
    render(<Probe fn={fn} period={5000} out={(s) => (state = s)} />);
    await flush();
    expect(fn).toHaveBeenCalledTimes(1);
    act(() => setHidden(true));
    await act(async () => vi.advanceTimersByTime(60000));
    expect(fn).toHaveBeenCalledTimes(1);
    expect(state.data).toBe('x');
    act(() => setHidden(false));
    expect(fn).toHaveBeenCalledTimes(2);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(fn).toHaveBeenCalledTimes(3);
  });

  it('mounted while hidden: no call, loading false', async () => {
    hidden = true;
    const fn = vi.fn(() => Promise.resolve('x'));
    let state!: PollState<string>;
    render(<Probe fn={fn} period={5000} out={(s) => (state = s)} />);
    await flush();
    expect(fn).not.toHaveBeenCalled();
    expect(state).toEqual({ data: null, error: null, loading: false });
  });

  it('drops answers after unmount and stops its timer', async () => {
    let resolve!: (v: string) => void;
    const fn = vi.fn(() => new Promise<string>((r) => (resolve = r)));
    const seen: Array<string | null> = [];
    const view = render(<Probe fn={fn} period={5000} out={(s) => seen.push(s.data)} />);
    view.unmount();
    const before = seen.length;
    await act(async () => resolve('late'));
    await act(async () => vi.advanceTimersByTime(20000));
    expect(seen.length).toBe(before);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('a new function identity does not restart the poll', async () => {
    let calls = 0;
    let state!: PollState<string>;
    const view = render(<Probe fn={() => Promise.resolve(`r${++calls}`)} period={5000} out={(s) => (state = s)} />);
    await flush();
    for (let i = 0; i < 5; i++) view.rerender(<Probe fn={() => Promise.resolve(`r${++calls}`)} period={5000} out={(s) => (state = s)} />);
    await flush();
    expect(calls).toBe(1);
    expect(state.data).toBe('r1');
  });

  it('answers are applied in arrival order, even when older', async () => {
    const pending: Array<(v: string) => void> = [];
    const fn = () => new Promise<string>((r) => pending.push(r));
    let state!: PollState<string>;
    render(<Probe fn={fn} period={1000} out={(s) => (state = s)} />);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(pending).toHaveLength(2);
    await act(async () => pending[1]('newer'));
    await act(async () => pending[0]('older'));
    expect(state.data).toBe('older');
  });
});
