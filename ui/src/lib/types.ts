// Records the native side answers, as the page reads them. Numbers that the
// native side writes as null when not finite are typed `number | null`.

export interface UserProfile {
  id: string;
  email: string;
  displayName: string;
  affiliateTier: string | null;
  referralCode?: string;
  totalReferrals?: number;
  totalAffiliateEarningsEur?: number;
}

export interface AuthStatus {
  isLoggedIn: boolean;
  user: UserProfile | null;
  sessionExpiresAt: string | null;
}

export const SIGNED_OUT: AuthStatus = Object.freeze({ isLoggedIn: false, user: null, sessionExpiresAt: null });

export interface ThermalStatus {
  available: boolean;
  hottestC: number | null;
  throttleC: number;
  throttling: boolean;
}

export interface TemperatureStat {
  current: number | null;
  averageSession: number | null;
  averageAllTime?: number | null;
  high: number | null;
  low?: number | null;
}

export interface UsageStat {
  currentPct: number | null;
  averageSession?: number | null;
  averageAllTime?: number | null;
  high?: number | null;
  low?: number | null;
}

export interface GpuInfo {
  vendor: string;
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
  cpuModel: string;
  ramTotalGb: number;
  gpu: GpuInfo;
  gpuTemp: TemperatureStat;
  cpuTemp: TemperatureStat;
  gpuUsage: UsageStat;
  cpuUsage: UsageStat;
  ramUsedPct: number | null;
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

export type DailyHistory = Record<string, DaySample[]>;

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

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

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
