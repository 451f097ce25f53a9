// Generated from the program's record declarations by manifest/tools/records_ts; do not edit.
// The test `records_ts_fresh` fails when this file is stale.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export type GpuVendor =
  | 'nvidia'
  | 'amd'
  | 'intel'
  | 'unknown';

export interface UserProfile {
  id: string;
  email: string;
  displayName: string;
  affiliateTier: string | null;
  referralCode: string;
  totalReferrals: number;
  totalAffiliateEarningsEur: number;
}

export interface AuthStatus {
  isLoggedIn: boolean;
  user: UserProfile | null;
  sessionExpiresAt: string | null;
}

export interface ThermalStatus {
  available: boolean;
  hottestC: number | null;
  throttleC: number;
  throttling: boolean;
}

export interface TemperatureStat {
  current: number | null;
  averageSession: number | null;
  averageAllTime: number | null;
  high: number | null;
  low: number | null;
}

export interface UsageStat {
  currentPct: number | null;
  averageSession: number | null;
  averageAllTime: number | null;
  high: number | null;
  low: number | null;
}

export interface GpuInfo {
  vendor: GpuVendor;
  model: string;
  vramMb: number;
  driverVersion: string | null;
}

export interface DiskInfo {
  mount: string;
  name: string | null;
  kind: string;
  fileSystem: string;
  totalGb: number;
  freeGb: number;
  removable: boolean;
}

export interface SystemSnapshot {
  hostname: string;
  uptimeSeconds: number;
  vykZeltUptimeSeconds: number;
  cpuModel: string;
  ramTotalGb: number;
  gpu: GpuInfo;
  gpuTemp: TemperatureStat;
  gpuUsage: UsageStat;
  cpuTemp: TemperatureStat;
  cpuUsage: UsageStat;
  ramUsedPct: number;
  diskFreeGb: number;
  diskTotalGb: number;
  isThrottled: boolean;
  cpuFreqMhz: number;
  gpuClockMhz: number;
  memClockMhz: number;
  vramUsedMb: number;
  vramTotalMb: number;
  netUpKbps: number;
  netDownKbps: number;
  netPingMs: number | null;
  disks: DiskInfo[];
}

export interface CareServiceState {
  hoursSinceLastService: number;
  thresholdHours: number;
  hoursUntilService: number;
  percent: number;
  serviceDue: boolean;
  lastServiceAt: number;
  servicesCompleted: number;
  serviceInclusions: string[];
  subscriptionPriceEur: number;
  bookingUrl: string;
  subscribeUrl: string;
}

export interface DashboardLayout {
  order: string[];
  hidden: string[];
}

export interface DaySample {
  day: string;
  min: number;
  avg: number;
  max: number;
  samples: number;
}

export interface NewsItem {
  id: string;
  title: string;
  body: string;
  source: string;
  sourceLabel: string;
  sourceIcon: string;
  externalUrl: string | null;
  version: string | null;
  publishedAt: string;
}

export interface UserSettings {
  launchOnStartup: boolean;
  startMinimised: boolean;
}

export interface ReferralOverview {
  myCode: string;
  myTier: string;
  totalReferrals: number;
  totalEarningsEur: number;
  pendingPayoutEur: number;
  rank: number | null;
}

export interface LeaderboardRow {
  rank: number;
  displayName: string;
  affiliateTier: string;
  totalReferrals: number;
  totalEarningsEur: number;
}

export interface VykZeltReferredProgress {
  referralId: string;
  status: string;
  label: string;
  joinedAt: string;
  earnedHours: number;
  thresholdHours: number;
  progress: number;
  rewardEur: number;
  qualifiedAt: string | null;
  paidAt: string | null;
}

export interface VykZeltReferralSummary {
  code: string;
  link: string;
  availableEur: number;
  pendingEur: number;
  paidEur: number;
  referred: VykZeltReferredProgress[];
  payoutReady: boolean;
  minimumPayoutEur: number;
}

export type VitalsChatEvent =
  | { type: 'delta'; text: string; }
  | { type: 'done'; remaining: number | null; }
  | { type: 'error'; message: string; quota: boolean; };

// The hottest GPU reading, in °C, at which a card counts as throttling.
export const THROTTLE_C = 83;
