// The page-side view of the object the shell injects (ui/bridge/bridge.js).

export interface BridgeChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): string;
}

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface VykBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  transformCallback(fn: (payload: unknown) => void): number;
  unregisterCallback(id: number): void;
  Channel: new <T = unknown>(onmessage?: (message: T) => void) => BridgeChannel<T>;
  listen<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<() => Promise<unknown>>;
  _deliver(envelope: unknown): void;
}

declare global {
  interface Window {
    __VYK_BRIDGE__?: VykBridge;
  }
  const __VYK_SITE_URL__: string;
}

export function currentBridge(): VykBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VYK_BRIDGE__;
}
