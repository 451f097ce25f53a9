// Number and time formats of the page.

// Rounds to n decimals, an exact half going up (toFixed rounds the exact
// binary value).
export function fixed(value: number, decimals: number): string {
  return value.toFixed(decimals);
}

export function rounded(value: number): number {
  return Math.round(value);
}

export function grouped(value: number): string {
  return new Intl.NumberFormat().format(value);
}

export function isReading(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

export interface ValueWithUnit {
  value: string;
  unit: string;
}

export function formatThroughput(kbps: number | null | undefined): ValueWithUnit {
  if (!isReading(kbps)) return { value: '—', unit: '' };
  if (kbps < 1000) return { value: fixed(kbps, 0), unit: 'kbps' };
  if (kbps < 1_000_000) return { value: fixed(kbps / 1000, 1), unit: 'Mbps' };
  return { value: fixed(kbps / 1_000_000, 2), unit: 'Gbps' };
}

// Panel clock: "4.5GHz" or "850MHz".
export function formatPanelClock(mhz: number): string {
  return mhz >= 1000 ? `${fixed(mhz / 1000, 1)}GHz` : `${rounded(mhz)}MHz`;
}

export function formatSessionTemp(value: number | null | undefined): string {
  return typeof value === 'number' && value > 0 ? `${rounded(value)}°C` : '—';
}

export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const d = Math.floor(total / 86400);
  const h = Math.floor((total % 86400) / 3600);
  const m = Math.floor((total % 3600) / 60);
  if (d > 0) return `${d}d ${h}h`;
  if (h > 0) return `${h}h ${m}m`;
  return `${m}m`;
}

// Relative time of a news item: "just now", "5m ago", "3h ago", "2d ago",
// then the short date.
export function formatRelativeTime(iso: string, now: number = Date.now()): string {
  const moment = Date.parse(iso);
  if (Number.isNaN(moment)) return '';
  const s = Math.max(0, Math.floor((now - moment) / 1000));
  if (s < 60) return 'just now';
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.floor(h / 24);
  if (d < 7) return `${d}d ago`;
  return new Date(moment).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}
