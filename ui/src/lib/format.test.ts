import { describe, expect, it } from 'vitest';
import { formatDuration, formatPanelClock, formatRelativeTime, formatSessionTemp, formatThroughput } from './format';
import { fillHealth, loadHealth, networkPill, pingHealth, temperatureHealth, throughputHealth, vitalsPill } from './health';
import { shortCpuName, shortGpuName } from './names';

describe('throughput format', () => {
  it.each([
    [0, '0', 'kbps'],
    [999.6, '1000', 'kbps'],
    [1000, '1.0', 'Mbps'],
    [1500, '1.5', 'Mbps'],
    [2345678, '2.35', 'Gbps'],
    [-1, '—', ''],
    [Number.NaN, '—', ''],
    [Number.POSITIVE_INFINITY, '—', ''],
    [null, '—', ''],
  ])('%s kbps', (kbps, value, unit) => {
    expect(formatThroughput(kbps as number)).toEqual({ value, unit });
  });
});

describe('other number formats', () => {
  it('panel clock', () => {
    expect(formatPanelClock(999)).toBe('999MHz');
    expect(formatPanelClock(1000)).toBe('1.0GHz');
    expect(formatPanelClock(4450)).toBe('4.5GHz');
    expect(formatPanelClock(849.5)).toBe('850MHz');
  });
  it('session temperature', () => {
    expect(formatSessionTemp(66.5)).toBe('67°C');
    expect(formatSessionTemp(0)).toBe('—');
    expect(formatSessionTemp(null)).toBe('—');
  });
  it('duration', () => {
    expect(formatDuration(59)).toBe('0m');
    expect(formatDuration(3600)).toBe('1h 0m');
    expect(formatDuration(86400)).toBe('1d 0h');
    expect(formatDuration(93784)).toBe('1d 2h');
  });
});

describe('formatRelativeTime', () => {
  const now = Date.parse('2026-12-01T12:00:00Z');
  const ago = (s: number) => new Date(now - s * 1000).toISOString();
  it.each([
    [59, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86399, '23h ago'],
    [86400, '1d ago'],
    [6 * 86400 + 23 * 3600, '6d ago'],
    [-3600, 'just now'],
  ])('%s s ago', (s, text) => {
    expect(formatRelativeTime(ago(s), now)).toBe(text);
  });
  it('seven days ago is the short date; garbage is empty', () => {
    expect(formatRelativeTime(ago(7 * 86400), now)).toBe(
      new Date(now - 7 * 86400000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }),
    );
    expect(formatRelativeTime('not a date', now)).toBe('');
  });
});

describe('health rules', () => {
  it.each([
    [temperatureHealth, 69.9, 'good'],
    [temperatureHealth, 70, 'warn'],
    [temperatureHealth, 83, 'hot'],
    [temperatureHealth, -1, 'neutral'],
    [temperatureHealth, null, 'neutral'],
    [loadHealth, 98, 'warn'],
    [loadHealth, 100, 'warn'],
    [loadHealth, 97.9, 'good'],
    [fillHealth, 92, 'warn'],
    [fillHealth, 98, 'hot'],
    [fillHealth, -1, 'neutral'],
    [pingHealth, 79, 'good'],
    [pingHealth, 80, 'warn'],
    [pingHealth, 200, 'hot'],
    [pingHealth, null, 'neutral'],
    [throughputHealth, 0, 'good'],
    [throughputHealth, 1e9, 'good'],
    [throughputHealth, -1, 'neutral'],
  ] as const)('%o(%s) = %s', (rule, value, state) => {
    expect(rule(value as number)).toBe(state);
  });

  it('pill texts', () => {
    expect(['good', 'warn', 'hot', 'neutral'].map((h) => vitalsPill(h as never))).toEqual(['OPTIMAL', 'WATCH', 'HOT', '—']);
    expect(networkPill('hot')).toBe('SLOW');
  });
});

describe('short model names', () => {
  it.each([
    ['NVIDIA GeForce RTX 5080', 'RTX 5080'],
    ['AMD Radeon RX 7900 XTX', 'RX 7900 XTX'],
    ['(detection failed)', '(detection failed)'],
    ['', 'detecting…'],
    ['Intel Arc A770', 'A770'],
    ['NVIDIA', 'NVIDIA'],
    ['GeForceRTX 4090', 'GeForceRTX 4090'],
    ['NVIDIA RTX A6000 Ada Generation Laptop', 'RTX A6000 Ada Gen…'],
  ])('gpu %j', (model, short) => {
    expect(shortGpuName(model)).toBe(short);
  });

  it.each([
    ['AMD Ryzen 7 5800X 8-Core Processor', 'Ryzen 7 5800X'],
    ['Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz', 'i7-9700K CPU'],
    ['Intel(R) Core(TM) i9-13900K', 'i9-13900K'],
    ['', 'cpu'],
    ['(unknown)', 'cpu'],
    ['AMD Ryzen Threadripper PRO 5995WX 64-Cores', 'Ryzen Threadripper …'],
    ['12th Gen Intel(R) Core(TM) i5-12400F', '12th Gen i5-12400F'],
  ])('cpu %j', (model, short) => {
    expect(shortCpuName(model)).toBe(short);
  });
});
