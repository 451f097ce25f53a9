// Built-in sample data shown in demo mode (the page runs without the shell)
// and the sample user of the preview frame.
import { SITE_URL } from './env';
import type {
  CareServiceState,
  LeaderboardRow,
  NewsItem,
  ReferralOverview,
  SystemSnapshot,
  ThermalStatus,
  UserProfile,
} from './types';

export const SAMPLE_SNAPSHOT: SystemSnapshot = {
  hostname: 'ZELT-RIG-07',
  uptimeSeconds: 2 * 86400 + 5 * 3600 + 17 * 60,
  vykZeltUptimeSeconds: 5 * 3600 + 17 * 60,
  cpuModel: 'AMD Ryzen 7 5800X 8-Core Processor',
  ramTotalGb: 32,
  gpu: { vendor: 'nvidia', model: 'NVIDIA GeForce RTX 4080', vramMb: 16384, driverVersion: '551.86' },
  gpuTemp: { current: 61, averageSession: 58.4, averageAllTime: 58.4, high: 67, low: 41 },
  cpuTemp: { current: 54, averageSession: 51.2, averageAllTime: 51.2, high: 63, low: 38 },
  gpuUsage: { currentPct: 47, averageSession: 42, averageAllTime: 42, high: 91, low: 2 },
  cpuUsage: { currentPct: 23, averageSession: 19, averageAllTime: 19, high: 74, low: 1 },
  ramUsedPct: 46.5,
  diskFreeGb: 612.4,
  diskTotalGb: 931.5,
  isThrottled: false,
  cpuFreqMhz: 4450,
  gpuClockMhz: 2505,
  memClockMhz: 11201,
  vramUsedMb: 5325,
  vramTotalMb: 16384,
  netUpKbps: 842,
  netDownKbps: 18650,
  netPingMs: 14,
  disks: [
    { mount: 'C:\\', name: 'System', kind: 'ssd', fileSystem: 'NTFS', totalGb: 931.5, freeGb: 612.4, removable: false },
    { mount: 'D:\\', name: 'Games', kind: 'ssd', fileSystem: 'NTFS', totalGb: 1863, freeGb: 402.7, removable: false },
    { mount: 'E:\\', name: 'Archive', kind: 'hdd', fileSystem: 'NTFS', totalGb: 3726, freeGb: 2210.9, removable: false },
    { mount: 'F:\\', name: 'USB', kind: 'unknown', fileSystem: 'exFAT', totalGb: 58.6, freeGb: 41.2, removable: true },
  ],
};

export const SERVICE_INCLUSIONS = [
  'Fresh CPU thermal paste',
  'Fan bearings oiled',
  'Complete internal dust-out',
  'Bloatware removal + Windows tune-up',
  'Thermal + performance report',
];

export const SAMPLE_SERVICE_STATE: CareServiceState = {
  hoursSinceLastService: 3120,
  thresholdHours: 5000,
  hoursUntilService: 1880,
  percent: 62,
  serviceDue: false,
  lastServiceAt: 0,
  servicesCompleted: 0,
  serviceInclusions: SERVICE_INCLUSIONS,
  subscriptionPriceEur: 9.9,
  bookingUrl: `${SITE_URL}/care/book`,
  subscribeUrl: `${SITE_URL}/care`,
};

export const SAMPLE_THERMAL: ThermalStatus = { available: true, hottestC: 61, throttleC: 83, throttling: false };

export function sampleNews(now: number = Date.now()): NewsItem[] {
  const ago = (ms: number) => new Date(now - ms).toISOString();
  return [
    {
      id: 'demo-patch',
      title: 'Smoother live charts and a calmer tray icon',
      body: 'The performance card now keeps five minutes of samples, and the tray icon no longer flickers when the window is hidden.',
      source: 'patch',
      sourceLabel: 'Patch notes',
      sourceIcon: '🛠️',
      externalUrl: null,
      version: '0.10.1',
      publishedAt: ago(2 * 3600 * 1000),
    },
    {
      id: 'demo-agent',
      title: 'The assistant reads your thermals now',
      body: 'Ask why your card runs warm and the assistant answers with your own temperatures, clocks and loads in view.',
      source: 'agent',
      sourceLabel: 'Agent update',
      sourceIcon: '🤖',
      externalUrl: null,
      version: null,
      publishedAt: ago(3 * 86400 * 1000),
    },
    {
      id: 'demo-blog',
      title: 'Why dust is the silent FPS killer',
      body: 'A year of fluff in the fins can cost a card a tenth of its clocks. Here is what a care service changes, with before-and-after numbers.',
      source: 'blog',
      sourceLabel: 'Blog',
      sourceIcon: '📝',
      externalUrl: `${SITE_URL}/blog/dust-and-fps`,
      version: null,
      publishedAt: ago(12 * 86400 * 1000),
    },
  ];
}

export const PREVIEW_USER: UserProfile = {
  id: 'demo',
  email: 'sam.rivera@example.com',
  displayName: 'Sam Rivera',
  affiliateTier: 'VIP',
  referralCode: 'SAMRIG',
  totalReferrals: 12,
  totalAffiliateEarningsEur: 640,
};

export const SAMPLE_OVERVIEW: ReferralOverview = {
  myCode: 'SAMRIG',
  myTier: 'VIP',
  totalReferrals: 12,
  totalEarningsEur: 640,
  pendingPayoutEur: 85,
  rank: 3,
};

const sampleRow = (rank: number, displayName: string, affiliateTier: string, totalReferrals: number, totalEarningsEur: number) => ({
  rank,
  displayName,
  affiliateTier,
  totalReferrals,
  totalEarningsEur,
});

export const SAMPLE_LEADERBOARD: LeaderboardRow[] = [
  sampleRow(1, 'Mara Kovač', 'GOLD', 31, 1490),
  sampleRow(2, 'Theo Lindqvist', 'GOLD', 24, 1120),
  sampleRow(3, 'Sam Rivera (you)', 'VIP', 12, 640),
  sampleRow(4, 'Jonas Brandt', 'SILVER', 10, 505),
  sampleRow(5, 'Priya Nair', 'SILVER', 8, 410),
  sampleRow(6, 'Lucía Ortega', 'SILVER', 7, 355),
  sampleRow(7, 'Kenji Watanabe', 'BRONZE', 5, 240),
  sampleRow(8, 'Noor Haddad', 'BRONZE', 4, 195),
  sampleRow(9, 'Elliot Park', 'BRONZE', 3, 150),
  sampleRow(10, 'Ines Moreau', 'BRONZE', 2, 95),
];
