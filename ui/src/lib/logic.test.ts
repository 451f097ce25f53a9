import { describe, expect, it } from 'vitest';
import { careCounter, preinstallHours } from './care';
import { cardOrder } from './cardOrder';
import { errorText } from './errorText';
import { renderErrorReport, rejectionReport, sendReport, uncaughtReport } from './errorReports';
import { appendReading, emptyHistory, finiteNonNegative, present } from './readings';
import { readEnv, systemNameFrom } from './env';
import type { CareServiceState } from './types';

describe('card order', () => {
  const all = () => true;
  it('empty layout: the default order', () => {
    expect(cardOrder({ order: [], hidden: [] }, all)).toEqual([
      'hero', 'vitals', 'util', 'clocks', 'perf', 'thermal', 'identity', 'inclusions', 'storage',
    ]);
  });
  it('order first, then the rest; hidden dropped; unknown and wrong-case ids ignored', () => {
    expect(cardOrder({ order: ['storage', 'charts', 'hero', 'Hero'], hidden: ['perf', 'charts', 'Vitals'] }, all)).toEqual([
      'storage', 'hero', 'vitals', 'util', 'clocks', 'thermal', 'identity', 'inclusions',
    ]);
  });
  it('cards with nothing to show are skipped; a doubled id shows once', () => {
    const shows = (id: string) => id !== 'inclusions' && id !== 'storage';
    expect(cardOrder({ order: ['util', 'util'], hidden: [] }, shows)).toEqual([
      'util', 'hero', 'vitals', 'clocks', 'perf', 'thermal', 'identity',
    ]);
  });
});

describe('care counter', () => {
  const state = (hours: number, percent: number): CareServiceState => ({
    hoursSinceLastService: hours, thresholdHours: 5000, hoursUntilService: 5000 - hours, percent,
    serviceDue: false, lastServiceAt: 0, servicesCompleted: 0, serviceInclusions: [],
    subscriptionPriceEur: 9.9, bookingUrl: '', subscribeUrl: '',
  });
  it('adds the pre-install hours and decides due on the sum', () => {
    expect(careCounter(state(4990, 99), 10)).toEqual({ threshold: 5000, counterHours: 5000, hoursToNext: 0, due: true });
    expect(careCounter(state(3120, 62), 0)).toEqual({ threshold: 5000, counterHours: 3120, hoursToNext: 1880, due: false });
    expect(careCounter(null, 0)).toEqual({ threshold: 5000, counterHours: 0, hoursToNext: 5000, due: false });
  });
  it.each([
    [{ preinstallHours: 10 }, 10],
    [{ preinstallHours: 12.5 }, 12.5],
    [{ preinstallHours: '10' }, 0],
    [{ preinstallHours: -5 }, 0],
    [{ preinstallHours: null }, 0],
    [{ unavailable: true }, 0],
    [null, 0],
  ])('preinstall hours of %j = %s', (status, hours) => {
    expect(preinstallHours(status as never)).toBe(hours);
  });
});

describe('sparkline histories', () => {
  const feed = (readings: Array<number | null>, valid = finiteNonNegative, cap = 40) =>
    readings.reduce((h, r) => appendReading(h, r, valid, cap), emptyHistory()).values;
  it('skips repeats of the last appended reading, across invalid ones', () => {
    expect(feed([70, 70, 70])).toEqual([70]);
    expect(feed([70, -1, 70])).toEqual([70]);
    expect(feed([70, null, 70])).toEqual([70]);
    expect(feed([70, 71, 70])).toEqual([70, 71, 70]);
  });
  it('drops the oldest beyond the cap', () => {
    const values = feed(Array.from({ length: 41 }, (_, i) => i));
    expect(values).toHaveLength(40);
    expect(values[0]).toBe(1);
  });
  it('pings: any present value counts', () => {
    expect(feed([20, null, 40], present, 32)).toEqual([20, 40]);
  });
});

describe('error reports', () => {
  it('window error', () => {
    const error = new Error('bad');
    error.stack = 'Error: bad\n  at f';
    expect(uncaughtReport({ message: 'Uncaught Error: bad', filename: 'app.js', lineno: 3, colno: 9, error })).toEqual({
      message: 'uncaught: Uncaught Error: bad',
      detail: 'app.js:3:9\nError: bad\n  at f',
    });
    expect(uncaughtReport({ message: 'x', filename: '', lineno: 0, colno: 0, error: null }).detail).toBe('::0:0\n'.slice(1));
  });
  it('unhandled rejection', () => {
    expect(rejectionReport('command x not found')).toEqual({ message: 'unhandled rejection: command x not found', detail: '' });
    const e = new TypeError('nope');
    e.stack = 'TypeError: nope';
    expect(rejectionReport(e)).toEqual({ message: 'unhandled rejection: nope', detail: 'TypeError: nope' });
    expect(rejectionReport(undefined).message).toBe('unhandled rejection: undefined');
  });
  it('render error', () => {
    const e = new Error('boom');
    e.stack = 'Error: boom';
    expect(renderErrorReport(e, '\n    at Card')).toEqual({
      message: 'render error: boom',
      detail: 'Error: boom\ncomponent stack:\n    at Card',
    });
    expect(renderErrorReport('str', undefined)).toEqual({ message: 'render error: str', detail: '\ncomponent stack:' });
  });
  it('a failing report is swallowed, sync or async', async () => {
    expect(() => sendReport(() => { throw new Error('sync'); }, { message: 'm', detail: 'd' })).not.toThrow();
    let settled = false;
    sendReport(() => Promise.reject(new Error('async')).finally(() => (settled = true)), { message: 'm', detail: 'd' });
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toBe(true);
  });
  it('error text of a failure', () => {
    expect(errorText(new Error('m'))).toBe('m');
    expect(errorText('plain')).toBe('plain');
    expect(errorText(404)).toBe('404');
  });
});

describe('page env', () => {
  it.each([
    ['', true, { demo: false, preview: null }],
    ['?preview=settings', false, { demo: true, preview: 'settings' }],
    ['?preview=', true, { demo: false, preview: '' }],
  ])('%j', (search, bridge, env) => {
    expect(readEnv(search, bridge)).toEqual(env);
  });
});

describe('system name', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'Linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0', 'Windows'],
    ['', 'Linux'],
  ])('%s names %s', (agent, name) => {
    expect(systemNameFrom(agent)).toBe(name);
  });
});
