import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SITE_HOST } from '../lib/env';
import { formatMegabytes, INITIAL_OVERLAY, needsReinstall, overlayReducer } from './overlayState';
import type { OverlayAction, OverlayState } from './overlayState';
import { UpdateOverlay } from './UpdateOverlay';

describe('overlay record', () => {
  const run = (actions: OverlayAction[]): OverlayState => actions.reduce(overlayReducer, INITIAL_OVERLAY);

  it('progress before any update-found moves the figures but does not show', () => {
    const state = run([{ type: 'update-progress', payload: { downloaded: 40, total: 100, percent: 40 } }]);
    expect(state).toMatchObject({ shown: false, phase: 'downloading', downloaded: 40, total: 100, percent: 40 });
  });

  it('a second update-found keeps the earlier figures and clears the error', () => {
    const state = run([
      { type: 'update-found', payload: { fromVersion: '0.10.1', version: '0.11.0' } },
      { type: 'update-progress', payload: { downloaded: 10, total: 20, percent: 50 } },
      { type: 'update-failed', payload: { error: 'timed out' } },
      { type: 'hide' },
      { type: 'update-found', payload: { fromVersion: '0.10.1', version: '0.11.1' } },
    ]);
    expect(state).toMatchObject({ shown: true, phase: 'downloading', version: '0.11.1', error: null, percent: 50 });
  });

  it('a late progress event after installing goes back to downloading', () => {
    const state = run([{ type: 'update-installing' }, { type: 'update-progress', payload: { downloaded: 1 } }]);
    expect(state.phase).toBe('downloading');
  });

  it.each([
    ['The signature was created with a different key than the one provided', true],
    ['The signature verification failed', true],
    ['SIGNATURE VERIFICATION broke', true],
    ['invalid signature', true],
    ['signature failed', true],
    ['error sending request for url (x): timed out', false],
    ['', false],
    [null, false],
  ])('needsReinstall(%j) is %s', (text, expected) => {
    expect(needsReinstall(text)).toBe(expected);
  });

  it('megabytes have one decimal', () => {
    expect(formatMegabytes(1572864)).toBe('1.5');
    expect(formatMegabytes(0)).toBe('0.0');
  });
});

describe('UpdateOverlay', () => {
  type Handler = (event: { event: string; id: number; payload: unknown }) => void;
  let handlers: Map<string, Handler>;
  let invoke: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    vi.useFakeTimers();
    handlers = new Map();
    invoke = vi.fn(() => Promise.resolve(null));
    window.__VYK_BRIDGE__ = {
      invoke,
      listen: (event: string, handler: Handler) => {
        handlers.set(event, handler);
        return Promise.resolve(() => Promise.resolve(null));
      },
    } as never;
  });
  afterEach(() => {
    cleanup();
    delete window.__VYK_BRIDGE__;
    vi.useRealTimers();
  });

  const mount = async () => {
    render(<UpdateOverlay demo={false} />);
    await act(async () => {
      await Promise.resolve();
    });
    expect([...handlers.keys()].sort()).toEqual([
      'update-failed',
      'update-found',
      'update-installing',
      'update-progress',
    ]);
  };
  const emit = (event: string, payload: unknown) =>
    act(() => {
      handlers.get(event)!({ event, id: 1, payload });
    });
  const overlay = () => document.querySelector('.vyk-update-overlay');

  it('goes from found through progress to installing', async () => {
    await mount();
    expect(overlay()).toBeNull();
    emit('update-found', { fromVersion: '0.10.1', version: '0.11.0' });
    expect(screen.getByText('UPDATING TO v0.11.0')).toBeTruthy();
    expect(document.querySelector('.vyk-update-overlay__details')!.textContent).toBe('0.0 / 0.0 MB · 0%');
    emit('update-progress', { downloaded: 52428800, percent: 50, total: 104857600 });
    expect(document.querySelector('.vyk-update-overlay__details')!.textContent).toBe('50.0 / 100.0 MB · 50%');
    expect((document.querySelector('.vyk-update-overlay__progress-fill') as HTMLElement).style.width).toBe('50%');
    emit('update-installing', null);
    expect(screen.getByText('INSTALLING v0.11.0')).toBeTruthy();
    expect(screen.getByText('Restarting now…')).toBeTruthy();
    expect(document.querySelector('.vyk-update-overlay__progress-fill--pulse')).not.toBeNull();
  });

  it('an ordinary failure shows its text and hides after 8 s', async () => {
    await mount();
    emit('update-failed', { error: 'Download request failed with status: 404 Not Found' });
    expect(screen.getByText('UPDATE FAILED')).toBeTruthy();
    expect(screen.getByText('Download request failed with status: 404 Not Found')).toBeTruthy();
    act(() => vi.advanceTimersByTime(7999));
    expect(overlay()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(overlay()).toBeNull();

    emit('update-failed', null);
    expect(screen.getByText('unknown error')).toBeTruthy();
  });

  it('a key or signature failure stays until DISMISS and offers the download page', async () => {
    await mount();
    emit('update-found', { fromVersion: '0.10.1', version: '0.11.0' });
    emit('update-installing', null);
    emit('update-failed', { error: 'The signature was created with a different key than the one provided' });
    expect(screen.getByText('REINSTALL REQUIRED')).toBeTruthy();
    expect(document.querySelector('.vyk-update-overlay__details')!.textContent).toBe(`${SITE_HOST}/vyk-zelt`);
    act(() => vi.advanceTimersByTime(60000));
    fireEvent.click(screen.getByText('OPEN DOWNLOAD PAGE'));
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: `https://${SITE_HOST}/vyk-zelt` });
    expect(overlay()).not.toBeNull();
    fireEvent.click(screen.getByText('DISMISS'));
    expect(overlay()).toBeNull();
  });

  it("an earlier failure's hide timer never hides a newer update", async () => {
    await mount();
    emit('update-failed', { error: 'timed out' });
    act(() => vi.advanceTimersByTime(5000));
    emit('update-found', { fromVersion: '0.10.1', version: '0.11.0' });
    act(() => vi.advanceTimersByTime(10000));
    expect(screen.getByText('UPDATING TO v0.11.0')).toBeTruthy();
  });

  it('shows nothing in demo mode', async () => {
    render(<UpdateOverlay demo />);
    await act(async () => {
      await Promise.resolve();
    });
    expect(handlers.size).toBe(0);
  });
});
