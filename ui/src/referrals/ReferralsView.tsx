import { copyText } from '../lib/clipboard';
import { copyReferralLink, getReferralLeaderboard, getReferralSummary } from '../lib/commands';
import { SAMPLE_LEADERBOARD, SAMPLE_OVERVIEW } from '../lib/demo';
import { pageEnv, SITE_URL } from '../lib/env';
import type { LeaderboardRow, ReferralOverview } from '../lib/types';
import { useFlash } from '../lib/useFlash';
import { usePolling } from '../lib/usePolling';
import { ReferralProgrammeSection } from './ReferralProgrammeSection';
import { barScale, isOwnRow, ownRank, rowFillPercent, shownRows, wholeEuros } from './referrals';

const REWARDS = [
  { amount: '€50', unit: 'per build', note: 'PC build over €1,000' },
  { amount: '€25', unit: 'per build', note: 'PC build under €1,000' },
  { amount: '€10', unit: 'per install', note: 'after 100 work hours logged' },
];

export function ReferralsView({ demo = pageEnv.demo }: { demo?: boolean }) {
  const overviewPoll = usePolling(getReferralSummary, 60000);
  const boardPoll = usePolling(getReferralLeaderboard, 60000);
  const overview = overviewPoll.data ?? (demo ? SAMPLE_OVERVIEW : null);
  const board = boardPoll.data ?? (demo ? SAMPLE_LEADERBOARD : null);

  return (
    <div className="vyk-ref">
      <ReferralProgrammeSection demo={demo} />
      <Hero overview={overview} />
      <Totals overview={overview} />
      <section className="vyk-ref-rewards">
        <div className="vyk-eyebrow vyk-ref-rewards__title">REWARD STRUCTURE</div>
        <div className="vyk-ref-rewards__grid">
          {REWARDS.map((r) => (
            <div key={r.note} className="vyk-ref-reward">
              <div className="vyk-ref-reward__amount">{r.amount}</div>
              <div className="vyk-eyebrow vyk-ref-reward__unit">{r.unit}</div>
              <div className="vyk-ref-reward__note">{r.note}</div>
            </div>
          ))}
        </div>
      </section>
      <Board rows={board} loading={boardPoll.loading && board === null} rank={ownRank(overview)} />
    </div>
  );
}

function Hero({ overview }: { overview: ReferralOverview | null }) {
  const [copied, flashCopied] = useFlash(2000);
  const rank = ownRank(overview);

  // The copy starts inside the press, with the link still on its way.
  const copyLink = () => {
    const link = copyReferralLink();
    Promise.all([link, copyText(link)]).then(flashCopied, (err: unknown) => console.error('copy failed:', err));
  };
  const sharePromo = () => {
    window.open(`${SITE_URL}/affiliate-promo`, '_blank', 'noopener,noreferrer');
  };

  return (
    <section className="vyk-ref-hero">
      <div className="vyk-ref-hero__grid" aria-hidden="true" />
      {(['tl', 'tr', 'bl', 'br'] as const).map((corner) => (
        <span key={corner} className={`vyk-ref-hero__corner vyk-ref-hero__corner--${corner}`} aria-hidden="true" />
      ))}
      <div className="vyk-ref-hero__top">
        <div className="vyk-ref-hero__state">
          <span className="vyk-ref-dot" aria-hidden="true" />
          <span className="vyk-eyebrow">AFFILIATE ACTIVE · {overview ? overview.myTier : '—'}</span>
        </div>
        <div className="vyk-ref-hero__rank vyk-mono">{rank !== null ? `GLOBAL #${rank}` : 'UNRANKED'}</div>
      </div>
      <h1 className="vyk-ref-hero__headline">
        EARN <span className="vyk-ref-accent">€50</span> A BUILD
      </h1>
      <p className="vyk-ref-hero__sub">
        Send us a customer, get paid. Your code below — every build and every VYK ZELT install traced to it pays you.
      </p>
      <div className="vyk-eyebrow vyk-ref-hero__codelabel">YOUR REFERRAL CODE</div>
      <div className="vyk-ref-hero__code vyk-mono">{overview ? overview.myCode : '———'}</div>
      <div className="vyk-ref-hero__actions">
        <button type="button" className="vyk-ref-btn vyk-ref-btn--primary" onClick={copyLink}>
          {copied ? 'COPIED ✓' : 'COPY LINK'}
        </button>
        <button type="button" className="vyk-ref-btn" onClick={sharePromo}>
          SHARE PROMO IMAGE
        </button>
      </div>
    </section>
  );
}

function Totals({ overview }: { overview: ReferralOverview | null }) {
  const rank = ownRank(overview);
  const stats = [
    { label: 'TOTAL REFERRALS', value: overview ? String(Math.round(overview.totalReferrals)) : '—' },
    { label: 'LIFETIME EARNINGS', value: overview ? wholeEuros(overview.totalEarningsEur) : '—', accent: true },
    { label: 'PENDING PAYOUT', value: overview ? wholeEuros(overview.pendingPayoutEur) : '—' },
    { label: 'GLOBAL RANK', value: rank !== null ? `#${rank}` : '—' },
  ];
  return (
    <section className="vyk-ref-summary">
      {stats.map((s) => (
        <div key={s.label} className="vyk-ref-stat">
          <div className="vyk-eyebrow">{s.label}</div>
          <div className={s.accent ? 'vyk-ref-stat__value vyk-ref-stat__value--accent vyk-mono' : 'vyk-ref-stat__value vyk-mono'}>
            {s.value}
          </div>
        </div>
      ))}
    </section>
  );
}

function Board({ rows, loading, rank }: { rows: LeaderboardRow[] | null; loading: boolean; rank: number | null }) {
  const shown = shownRows(rows);
  const scale = barScale(shown);
  return (
    <section className="vyk-ref-board">
      <div className="vyk-eyebrow vyk-ref-board__title">TOP EARNERS — ALL TIME</div>
      {shown.length === 0 ? (
        <div className="vyk-ref-board__empty">{loading ? 'Loading…' : 'No referrals yet — be the first.'}</div>
      ) : (
        <ol className="vyk-ref-board__list">
          {shown.map((row) => {
            const me = isOwnRow(row, rank);
            const medal = row.rank >= 1 && row.rank <= 3;
            return (
              <li key={row.rank} className={me ? 'vyk-ref-row vyk-ref-row--me' : 'vyk-ref-row'}>
                <span className={medal ? 'vyk-ref-row__rank vyk-ref-row__rank--medal vyk-mono' : 'vyk-ref-row__rank vyk-mono'}>
                  {row.rank}
                </span>
                <div className="vyk-ref-row__main">
                  <div className="vyk-ref-row__nameline">
                    <span className="vyk-ref-row__name">{row.displayName}</span>
                    <span className="vyk-eyebrow vyk-ref-row__tier">{row.affiliateTier}</span>
                    <span className="vyk-ref-row__refs vyk-mono">{row.totalReferrals} refs</span>
                  </div>
                  <div className="vyk-ref-row__track">
                    <div className="vyk-ref-row__fill" style={{ width: `${rowFillPercent(row, scale)}%` }} />
                  </div>
                </div>
                <span className="vyk-ref-row__eur vyk-mono">{wholeEuros(row.totalEarningsEur)}</span>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}
