import type { DashboardLayout } from './types';

export const DEFAULT_CARD_ORDER = [
  'hero',
  'vitals',
  'util',
  'clocks',
  'perf',
  'thermal',
  'identity',
  'inclusions',
  'storage',
] as const;

export type CardId = (typeof DEFAULT_CARD_ORDER)[number];

const KNOWN = new Set<string>(DEFAULT_CARD_ORDER);

// The cards to show, in order. `shows(id)` says whether a card has something
// to show at the moment. An id named twice in `order` shows once.
export function cardOrder(layout: DashboardLayout, shows: (id: CardId) => boolean): CardId[] {
  const order = Array.isArray(layout.order) ? layout.order : [];
  const hidden = new Set(Array.isArray(layout.hidden) ? layout.hidden : []);
  const list: string[] = order.length === 0 ? [...DEFAULT_CARD_ORDER] : [...order];
  if (order.length > 0) for (const id of DEFAULT_CARD_ORDER) if (!order.includes(id)) list.push(id);
  const seen = new Set<string>();
  const out: CardId[] = [];
  for (const id of list) {
    if (!KNOWN.has(id) || seen.has(id) || hidden.has(id)) continue;
    seen.add(id);
    if (shows(id as CardId)) out.push(id as CardId);
  }
  return out;
}
