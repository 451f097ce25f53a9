// The one way a page call reaches the shell: the bridge's promise, unchanged.
// Without a bridge (demo mode) every call is a rejection, never a
// synchronous throw.
import { currentBridge } from './bridgeTypes';
import type { BridgeChannel } from './bridgeTypes';

export class BridgeMissingError extends Error {
  constructor() {
    super('not running inside VYK ZELT');
    this.name = 'BridgeMissingError';
  }
}

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeMissingError();
  return bridge.invoke<T>(cmd, args);
}

// A call whose argument `key` is a channel: each message the command sends on
// it goes to `onMessage`.
export async function invokeWithChannel<T, M>(
  cmd: string,
  args: Record<string, unknown>,
  key: string,
  onMessage: (message: M) => void,
): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeMissingError();
  const channel: BridgeChannel<M> = new bridge.Channel<M>();
  channel.onmessage = onMessage;
  return bridge.invoke<T>(cmd, { ...args, [key]: channel });
}
