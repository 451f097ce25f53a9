import { vi } from 'vitest';

export interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

// Installs a bridge whose every invoke waits until the test settles it.
export function installFakeBridge() {
  const calls: PendingCall[] = [];
  const invoke = vi.fn(
    (cmd: string, args: Record<string, unknown> = {}) =>
      new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
  );
  window.__VYK_BRIDGE__ = { invoke } as never;
  return {
    calls,
    of: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    remove: () => {
      delete window.__VYK_BRIDGE__;
    },
  };
}
