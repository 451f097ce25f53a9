// The update overlay's record and how each native update event changes it.
// Pure; the component keeps the record and the hide timer.

export type UpdatePhase = 'checking' | 'downloading' | 'installing' | 'failed';

export interface OverlayState {
  version: string | null;
  fromVersion: string | null;
  downloaded: number;
  total: number;
  percent: number;
  phase: UpdatePhase;
  error: string | null;
  shown: boolean;
}

export const INITIAL_OVERLAY: OverlayState = {
  version: null,
  fromVersion: null,
  downloaded: 0,
  total: 0,
  percent: 0,
  phase: 'checking',
  error: null,
  shown: false,
};

export type OverlayAction =
  | { type: 'update-found'; payload: unknown }
  | { type: 'update-progress'; payload: unknown }
  | { type: 'update-installing' }
  | { type: 'update-failed'; payload: unknown }
  | { type: 'hide' };

function member(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function figure(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function overlayReducer(state: OverlayState, action: OverlayAction): OverlayState {
  switch (action.type) {
    case 'update-found':
      return {
        ...state,
        version: text(member(action.payload, 'version')),
        fromVersion: text(member(action.payload, 'fromVersion')),
        phase: 'downloading',
        error: null,
        shown: true,
      };
    case 'update-progress':
      return {
        ...state,
        downloaded: figure(member(action.payload, 'downloaded'), state.downloaded),
        total: figure(member(action.payload, 'total'), state.total),
        percent: figure(member(action.payload, 'percent'), state.percent),
        phase: 'downloading',
      };
    case 'update-installing':
      return { ...state, phase: 'installing' };
    case 'update-failed':
      return { ...state, phase: 'failed', error: text(member(action.payload, 'error')), shown: true };
    case 'hide':
      return { ...state, shown: false };
  }
}

// A failure that a new download cannot mend: the package's signature does not
// verify with the key built into this version.
export function needsReinstall(error: string | null): boolean {
  if (!error) return false;
  const lower = error.toLowerCase();
  return ['different key', 'signature verification', 'signature failed', 'invalid signature'].some((part) =>
    lower.includes(part),
  );
}

// Bytes as megabytes of 1024 × 1024 bytes with one decimal.
export function formatMegabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}
