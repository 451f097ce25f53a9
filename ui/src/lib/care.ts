import type { CareServiceState, Json } from './types';

export const DEFAULT_THRESHOLD_HOURS = 5000;

// Pre-install hours of the care status: counted only when a finite number of
// 0 or more (the service's JSON is passed through unchecked).
export function preinstallHours(careStatus: Record<string, Json> | null | undefined): number {
  const value = careStatus ? careStatus['preinstallHours'] : undefined;
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

export interface CareCounter {
  threshold: number;
  counterHours: number;
  hoursToNext: number;
  due: boolean;
}

export function careCounter(state: CareServiceState | null, preinstall: number): CareCounter {
  const threshold = state ? state.thresholdHours : DEFAULT_THRESHOLD_HOURS;
  const counterHours = (state ? state.hoursSinceLastService : 0) + preinstall;
  return {
    threshold,
    counterHours,
    hoursToNext: Math.max(0, threshold - counterHours),
    due: counterHours >= threshold,
  };
}
