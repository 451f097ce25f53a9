// Live-looking answers of the native side for the browser tests.
export const snapshot = {
  hostname: 'BENCH-RIG',
  uptimeSeconds: 93784,
  cpuModel: 'Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz',
  ramTotalGb: 31.9,
  gpu: { vendor: 'amd', model: 'AMD Radeon RX 7900 XTX', vramMb: 24560, driverVersion: '' },
  gpuTemp: { current: 74.4, averageSession: 66.2, averageAllTime: 66.2, high: 81.2, low: 40 },
  cpuTemp: { current: 58, averageSession: 52.5, averageAllTime: 52.5, high: 71, low: 35 },
  gpuUsage: { currentPct: 88, averageSession: 70, averageAllTime: 70, high: 99, low: 0 },
  cpuUsage: { currentPct: 98.2, averageSession: 40, averageAllTime: 40, high: 100, low: 1 },
  ramUsedPct: 92.4,
  diskFreeGb: 20.5,
  diskTotalGb: 476.3,
  isThrottled: false,
  cpuFreqMhz: 999,
  gpuClockMhz: 2310,
  memClockMhz: 1000,
  vramUsedMb: 20100,
  vramTotalMb: 24560,
  netUpKbps: 999.6,
  netDownKbps: 2345678,
  netPingMs: 86,
  disks: [
    { mount: 'C:\\', name: null, kind: 'ssd', fileSystem: 'NTFS', totalGb: 476.3, freeGb: 20.5, removable: false },
    { mount: 'D:\\', name: 'Data', kind: 'hdd', fileSystem: 'NTFS', totalGb: 0, freeGb: 0, removable: true },
  ],
};

export const serviceState = {
  hoursSinceLastService: 4990,
  thresholdHours: 5000,
  hoursUntilService: 10,
  percent: 99,
  serviceDue: false,
  lastServiceAt: 1700000000,
  servicesCompleted: 2,
  serviceInclusions: ['Fresh CPU thermal paste', 'Fan bearings oiled', 'Complete internal dust-out', 'Bloatware removal + Windows tune-up', 'Thermal + performance report'],
  subscriptionPriceEur: 9.9,
  bookingUrl: 'https://vyk-zelt.example/care/book',
  subscribeUrl: 'https://vyk-zelt.example/care',
};

export const thermal = { available: true, hottestC: 82.6, throttleC: 83, throttling: false };

export const user = {
  id: 'u1',
  email: 'ada@example.com',
  displayName: 'Ada',
  affiliateTier: 'gold',
  referralCode: 'ADA',
  totalReferrals: 3,
  totalAffiliateEarningsEur: 20,
};

export function liveAnswers(extra = {}) {
  return {
    get_auth_state: { isLoggedIn: true, user, sessionExpiresAt: null },
    get_rig_health: snapshot,
    get_service_state: serviceState,
    get_thermal_status: thermal,
    get_care_status: { preinstallHours: 10 },
    get_dashboard_layout: { order: [], hidden: [] },
    get_history_daily: {},
    report_ui_fps: null,
    report_frontend_error: null,
    logout: null,
    get_news_feed: [],
    'plugin:opener|open_url': null,
    'plugin:event|listen': 1,
    'plugin:event|unlisten': null,
    ...extra,
  };
}

export const overview = {
  myCode: 'ADA-7Q',
  myTier: 'GOLD',
  totalReferrals: 3,
  totalEarningsEur: 20,
  pendingPayoutEur: 4.5,
  rank: 3,
};

// Twelve rows: the board shows ten; the third is the user's by rank, and a
// name elsewhere merely contains "you".
export const leaderboard = Array.from({ length: 12 }, (_, i) => ({
  rank: i + 1,
  displayName: ['Mara Kovač', 'Youssef Amrani', 'Ada', 'A very long display name that will not fit on one line at all'][i] ?? `Earner ${i + 1}`,
  affiliateTier: i < 2 ? 'GOLD' : 'SILVER',
  totalReferrals: 40 - i * 3,
  totalEarningsEur: 1500 - i * 120,
}));

export function programme(n) {
  const statuses = ['pending', 'earned', 'paid', 'void', 'pending'];
  return {
    code: 'ADA-7Q',
    link: 'https://vyk-zelt.example/r/ADA-7Q?ref=desktop&utm_source=vyk-zelt&utm_medium=app&utm_campaign=referrals',
    availableEur: 20,
    pendingEur: 12.5,
    paidEur: 10,
    referred: Array.from({ length: n }, (_, i) => ({
      referralId: `ref-${i}`,
      status: statuses[i % statuses.length],
      label: `RIG-${i + 1}`,
      joinedAt: '2026-11-01T10:00:00Z',
      earnedHours: i === 4 ? 130 : 12.25 + i * 20,
      thresholdHours: 100,
      progress: i === 4 ? 1.3 : 0.1225 + i * 0.2,
      rewardEur: 10,
      qualifiedAt: null,
      paidAt: null,
    })),
    payoutReady: true,
    minimumPayoutEur: 20,
  };
}

export function referralAnswers(extra = {}) {
  return liveAnswers({
    get_referral_summary: overview,
    get_referral_leaderboard: leaderboard,
    get_vyk_zelt_referrals: programme(3),
    copy_referral_link: 'https://vyk-zelt.example/r/ADA-7Q',
    get_user_settings: { launchOnStartup: true, startMinimised: false },
    update_user_settings: { launchOnStartup: true, startMinimised: false },
    set_launch_on_startup: null,
    get_rig_id: 'rig-5f3a9c0d12e4b7a8',
    get_version: '0.10.1',
    login: { isLoggedIn: true, user, sessionExpiresAt: null },
    ...extra,
  });
}
