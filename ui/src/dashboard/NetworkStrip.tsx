import { NetworkSparkline } from '../charts/Sparklines';
import { formatThroughput } from '../lib/format';
import { healthClass, networkPill, pingHealth, throughputHealth } from '../lib/health';
import { finiteNonNegative, present } from '../lib/readings';
import type { SystemSnapshot } from '../lib/types';
import { useReadingHistory } from './useReadingHistory';

function ThroughputCell({ label, arrow, kbps }: { label: string; arrow: string; kbps: number }) {
  const history = useReadingHistory(kbps, finiteNonNegative, 32);
  const health = throughputHealth(kbps);
  const shown = formatThroughput(kbps);
  return (
    <div className={`vyk-net-top__panel ${healthClass(health)}`}>
      <div className="vyk-net-top__panel-head">
        <span className="vyk-net-top__arrow">{arrow}</span>
        <span className="vyk-net-top__label">{label}</span>
        <span className="vyk-net-top__pill">
          <span className="vyk-h-dot" />
          {networkPill(health)}
        </span>
      </div>
      <div className="vyk-net-top__value vyk-mono vyk-h-value">
        {shown.value}
        {shown.unit ? <span className="vyk-net-top__unit">{shown.unit}</span> : null}
      </div>
      <NetworkSparkline values={history} />
    </div>
  );
}

function PingCell({ ping }: { ping: number | null }) {
  const history = useReadingHistory(ping, present, 32);
  const health = pingHealth(ping);
  const offline = ping === null;
  return (
    <div className={`vyk-net-top__panel ${healthClass(health)}`}>
      <div className="vyk-net-top__panel-head">
        <span className="vyk-net-top__arrow">⏱</span>
        <span className="vyk-net-top__label">PING</span>
        <span className="vyk-net-top__pill">
          <span className={offline ? 'vyk-h-dot vyk-h-dot--offline' : 'vyk-h-dot'} />
          {offline ? 'OFFLINE' : networkPill(health)}
        </span>
      </div>
      <div className="vyk-net-top__value vyk-mono vyk-h-value">
        {offline ? '—' : Math.round(ping)}
        {offline ? null : <span className="vyk-net-top__unit">ms</span>}
      </div>
      <NetworkSparkline values={history} inverted />
    </div>
  );
}

export function NetworkStrip({ snapshot }: { snapshot: SystemSnapshot | null }) {
  const ping = snapshot && typeof snapshot.netPingMs === 'number' ? snapshot.netPingMs : null;
  return (
    <section className="vyk-net-top" aria-label="Live network">
      <div className="vyk-net-top__eyebrow">LIVE NETWORK</div>
      <div className="vyk-net-top__cells">
        <ThroughputCell label="DOWNLOAD" arrow="↓" kbps={snapshot ? snapshot.netDownKbps : 0} />
        <ThroughputCell label="UPLOAD" arrow="↑" kbps={snapshot ? snapshot.netUpKbps : 0} />
        <PingCell ping={ping} />
      </div>
    </section>
  );
}
