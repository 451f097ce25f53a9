export const TABS = [
  { id: 'dashboard', label: 'Dashboard', hint: 'Live rig vitals' },
  { id: 'referrals', label: 'Referrals', hint: 'Affiliate program' },
  { id: 'settings', label: 'Settings', hint: 'Account + preferences' },
] as const;

export type TabId = (typeof TABS)[number]['id'];

export function toTabId(value: string | null | undefined): TabId {
  return TABS.some((t) => t.id === value) ? (value as TabId) : 'dashboard';
}
