// Records the native side answers, as the page reads them: generated from
// the program's own declarations (records.gen.ts), plus the page's own
// shapes built from them.
import type { AuthStatus, DaySample } from './records.gen';

export type {
  AuthStatus,
  CareServiceState,
  DashboardLayout,
  DaySample,
  DiskInfo,
  GpuInfo,
  GpuVendor,
  Json,
  LeaderboardRow,
  NewsItem,
  ReferralOverview,
  SystemSnapshot,
  TemperatureStat,
  ThermalStatus,
  UsageStat,
  UserProfile,
  UserSettings,
  VitalsChatEvent,
  VykZeltReferralSummary,
  VykZeltReferredProgress,
} from './records.gen';

export const SIGNED_OUT: AuthStatus = Object.freeze({ isLoggedIn: false, user: null, sessionExpiresAt: null });

// get_history_daily's answer: each metric's days.
export type DailyHistory = Record<string, DaySample[]>;
