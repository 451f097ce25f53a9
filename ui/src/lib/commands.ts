// One asynchronous wrapper per command the page calls. Each returns the
// bridge's promise unchanged; without a bridge (demo mode) every call is a
// rejection, never a synchronous throw.
import { currentBridge } from './bridgeTypes';
import type { BridgeChannel, BridgeEvent } from './bridgeTypes';
import type {
  AuthStatus,
  CareServiceState,
  DailyHistory,
  DashboardLayout,
  Json,
  LeaderboardRow,
  NewsItem,
  ReferralOverview,
  SystemSnapshot,
  ThermalStatus,
  UserSettings,
  VitalsChatEvent,
  VykZeltReferralSummary,
} from './types';

export class BridgeMissingError extends Error {
  constructor() {
    super('not running inside VYK ZELT');
    this.name = 'BridgeMissingError';
  }
}

async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeMissingError();
  return bridge.invoke<T>(cmd, args);
}

export type { VitalsChatEvent };

export const getAuthState = async () => invoke<AuthStatus>('get_auth_state');
export const login = async (email: string, password: string) => invoke<AuthStatus>('login', { email, password });
export const logout = async () => invoke<null>('logout');
export const requestPasswordReset = async (email: string) => invoke<null>('request_password_reset', { email });
export const getRigHealth = async () => invoke<SystemSnapshot>('get_rig_health');
export const getThermalStatus = async () => invoke<ThermalStatus>('get_thermal_status');
export const reportUiFps = async (fps: number, lowMode: boolean) => invoke<null>('report_ui_fps', { fps, lowMode });
export const reportFrontendError = async (message: string, detail: string) =>
  invoke<null>('report_frontend_error', { message, detail });
export const getUserSettings = async () => invoke<UserSettings>('get_user_settings');
export const updateUserSettings = async (settings: UserSettings) =>
  invoke<UserSettings>('update_user_settings', { settings });
export const setLaunchOnStartup = async (enabled: boolean) => invoke<null>('set_launch_on_startup', { enabled });
export const getReferralSummary = async () => invoke<ReferralOverview>('get_referral_summary');
export const getReferralLeaderboard = async () => invoke<LeaderboardRow[]>('get_referral_leaderboard');
export const copyReferralLink = async () => invoke<string>('copy_referral_link');
export const getVykZeltReferrals = async () => invoke<VykZeltReferralSummary | null>('get_vyk_zelt_referrals');
export const getServiceState = async () => invoke<CareServiceState>('get_service_state');
export const getCareStatus = async () => invoke<Record<string, Json>>('get_care_status');
export const getCareCheckoutUrl = async () => invoke<string>('get_care_checkout_url');
export const getVersion = async () => invoke<string>('get_version');
export const getRigId = async () => invoke<string>('get_rig_id');
export const getDashboardLayout = async () => invoke<DashboardLayout>('get_dashboard_layout');
export const getHistoryDaily = async (days: 30 | 365) => invoke<DailyHistory>('get_history_daily', { days });
export const vitalsChatQuota = async () => invoke<Record<string, Json>>('vitals_chat_quota');
export const getNewsFeed = async () => invoke<NewsItem[]>('get_news_feed');

export async function vitalsChat(
  messages: Json[],
  vitals: Json,
  onEvent: (event: VitalsChatEvent) => void,
): Promise<null> {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeMissingError();
  const channel: BridgeChannel<VitalsChatEvent> = new bridge.Channel<VitalsChatEvent>();
  channel.onmessage = onEvent;
  return bridge.invoke<null>('vitals_chat', { messages, vitals, onEvent: channel });
}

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
