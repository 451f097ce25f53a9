import type { ThermalStatus } from '../lib/types';

export interface StatusLine {
  label: string;
  sub: string;
  modifier: 'live' | 'paused';
  tooltip: string;
}

const HOT_TIP = 'The hottest card is at its throttle line';
const LIVE_TIP = "VYK ZELT is reading this PC's vitals";

export function statusLine(thermal: ThermalStatus | null): StatusLine {
  const hottest = thermal && typeof thermal.hottestC === 'number' ? thermal.hottestC : null;
  if (thermal && thermal.throttling === true) {
    return {
      label: 'RUNNING HOT',
      sub: hottest !== null ? `GPU ${Math.round(hottest)}°C` : 'GPU throttling',
      modifier: 'paused',
      tooltip: HOT_TIP,
    };
  }
  if (hottest !== null) return { label: 'WATCHING', sub: `GPU ${Math.round(hottest)}°C`, modifier: 'live', tooltip: LIVE_TIP };
  return { label: 'WATCHING', sub: 'live vitals', modifier: 'live', tooltip: LIVE_TIP };
}
