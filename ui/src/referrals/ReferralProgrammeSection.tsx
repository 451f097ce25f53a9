import { useState } from 'react';
import { copyText } from '../lib/clipboard';
import { getVykZeltReferrals } from '../lib/commands';
import type { VykZeltReferralSummary } from '../lib/types';
import { useFlash } from '../lib/useFlash';
import { useRepeatingCall } from '../lib/useRepeatingCall';
import { drawerAfterRefresh, drawerCount, euros2, hoursText, pitch, progressPercent, statusText } from './referrals';

function isSummary(answer: unknown): answer is VykZeltReferralSummary {
  return typeof answer === 'object' && answer !== null && Array.isArray((answer as VykZeltReferralSummary).referred);
}

interface Drawer {
  open: boolean;
  count: number | null;
}

// The program's own referral programme: the user's link, the three figures
// and the referred rigs. Shown only while the native side answers a summary.
export function ReferralProgrammeSection({ demo }: { demo: boolean }) {
  const [summary, setSummary] = useState<VykZeltReferralSummary | null>(null);
  const [drawer, setDrawer] = useState<Drawer>({ open: true, count: null });
  const [copied, flashCopied] = useFlash(1800);

  useRepeatingCall(
    !demo,
    getVykZeltReferrals,
    (answer) => {
      if (!isSummary(answer)) {
        setSummary(null);
        return;
      }
      setSummary(answer);
      const count = answer.referred.length;
      setDrawer((d) => ({ open: drawerAfterRefresh(d.open, d.count, count), count }));
    },
    60000,
  );

  if (summary === null) return null;

  const copy = () => {
    copyText(summary.link).then(flashCopied, () => {});
  };

  const referred = summary.referred;
  return (
    <section className="vyk-vykzelt-ref">
      <div className="vyk-eyebrow">VYK ZELT REFERRALS</div>
      <p className="vyk-vykzelt-ref__pitch">{pitch(referred)}</p>
      <div className="vyk-vykzelt-ref__linkrow">
        <code className="vyk-vykzelt-ref__link vyk-mono">{summary.link}</code>
        <button type="button" className="vyk-vykzelt-ref__copy" onClick={copy}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <div className="vyk-vykzelt-ref__figs">
        <Figure
          label="AVAILABLE"
          value={euros2(summary.availableEur)}
          note={summary.payoutReady ? 'ready to pay out' : 'add payout details in Settings'}
        />
        <Figure label="PENDING" value={euros2(summary.pendingEur)} note="still clocking up hours" />
        <Figure label="PAID" value={euros2(summary.paidEur)} note="all time" />
      </div>
      {referred.length === 0 ? (
        <p className="vyk-vykzelt-ref__empty">Nobody has signed up through your link yet.</p>
      ) : (
        <details
          className="vyk-vykzelt-ref__drawer"
          open={drawer.open}
          onToggle={(e) => {
            const open = e.currentTarget.open;
            setDrawer((d) => (d.open === open ? d : { ...d, open }));
          }}
        >
          <summary className="vyk-vykzelt-ref__drawer-head">
            <span className="vyk-vykzelt-ref__drawer-title">YOUR REFERRED RIGS</span>
            <span className="vyk-vykzelt-ref__drawer-count">{drawerCount(referred)}</span>
            <span className="vyk-vykzelt-ref__drawer-chev" aria-hidden="true">
              ▾
            </span>
          </summary>
          <div className="vyk-vykzelt-ref__drawer-body">
            <ul className="vyk-vykzelt-ref__list">
              {referred.map((rig) => (
                <li key={rig.referralId} className="vyk-vykzelt-ref__row">
                  <div className="vyk-vykzelt-ref__who">
                    <span className="vyk-vykzelt-ref__name">{rig.label}</span>
                    <span className="vyk-vykzelt-ref__hours vyk-mono">{hoursText(rig)}</span>
                  </div>
                  <div className="vyk-vykzelt-ref__bar">
                    <div
                      className={
                        rig.status === 'pending' ? 'vyk-vykzelt-ref__fill' : 'vyk-vykzelt-ref__fill vyk-vykzelt-ref__fill--done'
                      }
                      style={{ width: `${progressPercent(rig.progress)}%` }}
                    />
                  </div>
                  <div className="vyk-vykzelt-ref__status">{statusText(rig)}</div>
                </li>
              ))}
            </ul>
          </div>
        </details>
      )}
    </section>
  );
}

function Figure({ label, value, note }: { label: string; value: string; note: string }) {
  return (
    <div className="vyk-vykzelt-ref__fig">
      <div className="vyk-vykzelt-ref__fig-label">{label}</div>
      <div className="vyk-vykzelt-ref__fig-value vyk-mono">{value}</div>
      <div className="vyk-vykzelt-ref__fig-note">{note}</div>
    </div>
  );
}
