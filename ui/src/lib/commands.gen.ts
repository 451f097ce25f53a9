// Generated from the program's command table (src/commands/command_table.cpp) by manifest/tools/records_ts;
// do not edit. The test `records_ts_fresh` fails when this file is stale.
import { invoke, invokeWithChannel } from './invoke';
import type {
  AuthStatus,
  CareServiceState,
  DashboardLayout,
  DaySample,
  Json,
  LeaderboardRow,
  NewsItem,
  ReferralOverview,
  SystemSnapshot,
  ThermalStatus,
  UserSettings,
  VitalsChatEvent,
  VykZeltReferralSummary,
} from './records.gen';

export type CommandName =
  | 'get_auth_state'
  | 'login'
  | 'logout'
  | 'request_password_reset'
  | 'get_rig_health'
  | 'get_thermal_status'
  | 'report_ui_fps'
  | 'report_frontend_error'
  | 'get_user_settings'
  | 'update_user_settings'
  | 'set_launch_on_startup'
  | 'get_version'
  | 'get_rig_id'
  | 'get_dashboard_layout'
  | 'get_history_daily'
  | 'get_service_state'
  | 'get_referral_summary'
  | 'get_referral_leaderboard'
  | 'copy_referral_link'
  | 'get_vyk_zelt_referrals'
  | 'get_care_status'
  | 'get_balance'
  | 'get_care_checkout_url'
  | 'get_payout_account'
  | 'start_payout_onboarding'
  | 'get_news_feed'
  | 'vitals_chat_quota'
  | 'vitals_chat';

export const getAuthState = async () =>
  invoke<AuthStatus>('get_auth_state');

export const login = async (email: string, password: string) =>
  invoke<AuthStatus>('login', { email, password });

export const logout = async () =>
  invoke<null>('logout');

export const requestPasswordReset = async (email: string) =>
  invoke<null>('request_password_reset', { email });

export const getRigHealth = async () =>
  invoke<SystemSnapshot>('get_rig_health');

export const getThermalStatus = async () =>
  invoke<ThermalStatus>('get_thermal_status');

export const reportUiFps = async (fps: number, lowMode: boolean) =>
  invoke<null>('report_ui_fps', { fps, lowMode });

export const reportFrontendError = async (message: string, detail: string) =>
  invoke<null>('report_frontend_error', { message, detail });

export const getUserSettings = async () =>
  invoke<UserSettings>('get_user_settings');

export const updateUserSettings = async (settings: UserSettings) =>
  invoke<UserSettings>('update_user_settings', { settings });

export const setLaunchOnStartup = async (enabled: boolean) =>
  invoke<null>('set_launch_on_startup', { enabled });

export const getVersion = async () =>
  invoke<string>('get_version');

export const getRigId = async () =>
  invoke<string>('get_rig_id');

export const getDashboardLayout = async () =>
  invoke<DashboardLayout>('get_dashboard_layout');

export const getHistoryDaily = async (days: 30 | 365) =>
  invoke<Record<string, DaySample[]>>('get_history_daily', { days });

export const getServiceState = async () =>
  invoke<CareServiceState>('get_service_state');

export const getReferralSummary = async () =>
  invoke<ReferralOverview>('get_referral_summary');

export const getReferralLeaderboard = async () =>
  invoke<LeaderboardRow[]>('get_referral_leaderboard');

export const copyReferralLink = async () =>
  invoke<string>('copy_referral_link');

export const getVykZeltReferrals = async () =>
  invoke<VykZeltReferralSummary | null>('get_vyk_zelt_referrals');

export const getCareStatus = async () =>
  invoke<Record<string, Json>>('get_care_status');

export const getBalance = async () =>
  invoke<Record<string, Json>>('get_balance');

export const getCareCheckoutUrl = async () =>
  invoke<string>('get_care_checkout_url');

export const getPayoutAccount = async () =>
  invoke<Json>('get_payout_account');

export const startPayoutOnboarding = async () =>
  invoke<Json>('start_payout_onboarding');

export const getNewsFeed = async () =>
  invoke<NewsItem[]>('get_news_feed');

export const vitalsChatQuota = async () =>
  invoke<Record<string, Json>>('vitals_chat_quota');

export const vitalsChat = async (messages: Json[], vitals: Json, onEvent: (event: VitalsChatEvent) => void) =>
  invokeWithChannel<null, VitalsChatEvent>('vitals_chat', { messages, vitals }, 'onEvent', onEvent);
