// The page's calls into the shell. Each program command has one generated
// wrapper (commands.gen.ts, from the program's command table); the shell's
// own operations are written here.
import { currentBridge } from './bridgeTypes';
import type { BridgeEvent } from './bridgeTypes';
import { BridgeMissingError, invoke } from './invoke';

export * from './commands.gen';
export type { VitalsChatEvent } from './records.gen';
export { BridgeMissingError };

// The shell's URL opener: the system's default handler opens the address.
export async function openUrl(url: string): Promise<null> {
  return invoke<null>('plugin:opener|open_url', { url });
}

// Listen to an application event; resolves to the unlisten function.
export async function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void) {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeMissingError();
  return bridge.listen<T>(event, handler);
}
