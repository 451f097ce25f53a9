// Health states of readings and their pill texts.
import { THROTTLE_C } from './records.gen';

export type Health = 'good' | 'warn' | 'hot' | 'neutral';

function missing(value: number | null | undefined): boolean {
  return typeof value !== 'number' || Number.isNaN(value) || value < 0;
}

export function temperatureHealth(c: number | null | undefined): Health {
  if (missing(c)) return 'neutral';
  const v = c as number;
  return v >= THROTTLE_C ? 'hot' : v >= 70 ? 'warn' : 'good';
}

export function loadHealth(pct: number | null | undefined): Health {
  if (missing(pct)) return 'neutral';
  return (pct as number) >= 98 ? 'warn' : 'good';
}

export function fillHealth(pct: number | null | undefined): Health {
  if (missing(pct)) return 'neutral';
  const v = pct as number;
  return v >= 98 ? 'hot' : v >= 92 ? 'warn' : 'good';
}

export function pingHealth(ms: number | null | undefined): Health {
  if (missing(ms)) return 'neutral';
  const v = ms as number;
  return v >= 200 ? 'hot' : v >= 80 ? 'warn' : 'good';
}

export function throughputHealth(kbps: number | null | undefined): Health {
  return missing(kbps) ? 'neutral' : 'good';
}

const VITALS_PILL: Record<Health, string> = { good: 'OPTIMAL', warn: 'WATCH', hot: 'HOT', neutral: '—' };
const NETWORK_PILL: Record<Health, string> = { good: 'OPTIMAL', warn: 'WATCH', hot: 'SLOW', neutral: '—' };

export const vitalsPill = (h: Health) => VITALS_PILL[h];
export const networkPill = (h: Health) => NETWORK_PILL[h];

export const healthClass = (h: Health) => `vyk-health--${h}`;
