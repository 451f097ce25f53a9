// Pure rules of the referrals view: number formats, the shown leaderboard,
// the own-row mark, the drawer rule and the status line of a referred rig.
import type { LeaderboardRow, ReferralOverview, VykZeltReferredProgress } from '../lib/types';

// Whole euros, halves upward, no thousands separator.
export function wholeEuros(value: number): string {
  return `€${Math.round(value)}`;
}

// Euros with two decimals (the programme section's three figures).
export function euros2(value: number): string {
  return `€${value.toFixed(2)}`;
}

export const LEADERBOARD_SIZE = 10;

export function shownRows(rows: LeaderboardRow[] | null | undefined): LeaderboardRow[] {
  return Array.isArray(rows) ? rows.slice(0, LEADERBOARD_SIZE) : [];
}

export function barScale(rows: LeaderboardRow[]): number {
  return rows.reduce((max, row) => Math.max(max, Number.isFinite(row.totalEarningsEur) ? row.totalEarningsEur : 0), 1);
}

// A width in percent, held inside its track.
export function clampPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

export function rowFillPercent(row: LeaderboardRow, scale: number): number {
  return clampPercent((row.totalEarningsEur / scale) * 100);
}

// The user's place on the board: a rank that the native side matched by the
// user's id. Null or 0 means unranked.
export function ownRank(overview: ReferralOverview | null): number | null {
  const rank = overview?.rank;
  return typeof rank === 'number' && rank > 0 ? rank : null;
}

// The user's own row is the one at the matched rank, never a name that
// happens to contain some letters.
export function isOwnRow(row: LeaderboardRow, rank: number | null): boolean {
  return rank !== null && row.rank === rank;
}

export const DRAWER_LIMIT = 3;

// Open at three referred rigs or fewer, closed above.
export function drawerDefault(count: number): boolean {
  return count <= DRAWER_LIMIT;
}

// The drawer keeps the user's choice while the count stays on one side of
// the limit; crossing it applies the rule again.
export function drawerAfterRefresh(open: boolean, previousCount: number | null, count: number): boolean {
  if (previousCount === null) return drawerDefault(count);
  return drawerDefault(previousCount) === drawerDefault(count) ? open : drawerDefault(count);
}

export function progressPercent(progress: number): number {
  return clampPercent(Math.round(progress * 100));
}

export function statusText(rig: VykZeltReferredProgress): string {
  switch (rig.status) {
    case 'paid':
      return `Paid ${wholeEuros(rig.rewardEur)}`;
    case 'earned':
      return `${wholeEuros(rig.rewardEur)} ready`;
    case 'void':
      return 'Not eligible';
    default:
      return `${Math.round(rig.progress * 100)}%`;
  }
}

export function hoursText(rig: VykZeltReferredProgress): string {
  return `${rig.earnedHours.toFixed(1)} / ${rig.thresholdHours} h`;
}

export function pitch(referred: VykZeltReferredProgress[]): string {
  const first = referred[0];
  const hours = first ? first.thresholdHours : 100;
  const reward = first ? Math.round(first.rewardEur) : 10;
  return `Send someone your link. When their PC has earned for ${hours} hours, you get €${reward}.`;
}

export function drawerCount(referred: VykZeltReferredProgress[]): string {
  const pending = referred.filter((r) => r.status === 'pending').length;
  return `${referred.length} · ${pending} clocking up hours`;
}
