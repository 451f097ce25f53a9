import { describe, expect, it } from 'vitest';
import type { LeaderboardRow, VykZeltReferredProgress } from '../lib/types';
import {
  barScale,
  drawerAfterRefresh,
  euros2,
  hoursText,
  isOwnRow,
  ownRank,
  pitch,
  progressPercent,
  rowFillPercent,
  shownRows,
  statusText,
  wholeEuros,
} from './referrals';

const row = (rank: number, totalEarningsEur: number, displayName = `r${rank}`): LeaderboardRow => ({
  rank,
  displayName,
  affiliateTier: 'GOLD',
  totalReferrals: 1,
  totalEarningsEur,
});

const rig = (over: Partial<VykZeltReferredProgress> = {}): VykZeltReferredProgress => ({
  referralId: 'x',
  status: 'pending',
  label: 'rig',
  joinedAt: '2026-01-01',
  earnedHours: 0,
  thresholdHours: 100,
  progress: 0,
  rewardEur: 10,
  qualifiedAt: null,
  paidAt: null,
  ...over,
});

describe('euro formats', () => {
  it.each([
    [0, '€0', '€0.00'],
    [639.5, '€640', '€639.50'],
    [12.5, '€13', '€12.50'],
    [1490, '€1490', '€1490.00'],
    [0.125, '€0', '€0.13'],
  ])('%s', (value, whole, two) => {
    expect(wholeEuros(value)).toBe(whole);
    expect(euros2(value)).toBe(two);
  });
});

describe('leaderboard', () => {
  it('shows the first ten in order, scaled to the largest of those ten', () => {
    const rows = Array.from({ length: 25 }, (_, i) => row(i + 1, i === 12 ? 9999 : 100 - i));
    const shown = shownRows(rows);
    expect(shown.map((r) => r.rank)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(barScale(shown)).toBe(100);
    expect(rowFillPercent(shown[0], 100)).toBe(100);
    expect(rowFillPercent(shown[9], 100)).toBe(91);
  });

  it('an all-zero board keeps the scale at 1 and draws empty bars; odd values stay in the track', () => {
    const zero = [row(1, 0), row(2, 0)];
    expect(barScale(zero)).toBe(1);
    expect(rowFillPercent(zero[0], barScale(zero))).toBe(0);
    expect(rowFillPercent(row(1, -5), 1)).toBe(0);
    expect(rowFillPercent(row(1, Number.NaN), 1)).toBe(0);
    expect(shownRows(null)).toEqual([]);
  });

  it('marks the own row by the matched rank, never by the letters of a name', () => {
    const overview = (rank: number | null) => ({
      myCode: 'A', myTier: 'GOLD', totalReferrals: 0, totalEarningsEur: 0, pendingPayoutEur: 0, rank,
    });
    expect(ownRank(overview(3))).toBe(3);
    expect(ownRank(overview(0))).toBeNull();
    expect(ownRank(overview(null))).toBeNull();
    expect(ownRank(null)).toBeNull();
    const cases: [LeaderboardRow, number | null, boolean][] = [
      [row(3, 1, 'Sam (you)'), 3, true],
      [row(3, 1, 'Anyone'), 3, true],
      [row(1, 1, 'YOUSSEF'), 3, false],
      [row(2, 1, 'Young Bayou'), null, false],
    ];
    for (const [r, rank, mine] of cases) expect(isOwnRow(r, rank)).toBe(mine);
  });
});

describe('referral programme', () => {
  it('drawer: three or fewer open, more closed; the choice holds until the count crosses the limit', () => {
    expect(drawerAfterRefresh(false, null, 3)).toBe(true);
    expect(drawerAfterRefresh(true, null, 4)).toBe(false);
    expect(drawerAfterRefresh(false, 2, 3)).toBe(false); // user closed it, still on the same side
    expect(drawerAfterRefresh(true, 5, 4)).toBe(true); // user opened it, still above
    expect(drawerAfterRefresh(true, 3, 4)).toBe(false); // crossed upwards
    expect(drawerAfterRefresh(false, 4, 3)).toBe(true); // crossed downwards
  });

  it.each([
    [rig({ status: 'paid', rewardEur: 9.5 }), 'Paid €10'],
    [rig({ status: 'earned', rewardEur: 25 }), '€25 ready'],
    [rig({ status: 'void' }), 'Not eligible'],
    [rig({ status: 'pending', progress: 0.456 }), '46%'],
    [rig({ status: 'queued', progress: 0.5 }), '50%'],
  ])('status line %#', (r, text) => {
    expect(statusText(r)).toBe(text);
  });

  it('hours, bar width and pitch', () => {
    expect(hoursText(rig({ earnedHours: 12.25 }))).toBe('12.3 / 100 h');
    expect(progressPercent(0.456)).toBe(46);
    expect(progressPercent(1.7)).toBe(100);
    expect(progressPercent(-0.2)).toBe(0);
    expect(pitch([])).toBe('Send someone your link. When their PC has earned for 100 hours, you get €10.');
    expect(pitch([rig({ thresholdHours: 250, rewardEur: 24.5 }), rig()])).toBe(
      'Send someone your link. When their PC has earned for 250 hours, you get €25.',
    );
  });
});
